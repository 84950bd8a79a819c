#pragma once
// Writes particle effect files from records: the header with its offset table,
// each entry's object, the catalogue and the sections. Tools and tests make
// their particle files with it.

#include <vector>

#include "platform/particlekit/ObjectRecords.h"

namespace Platform::ParticleKit {

struct ParticleFileContents {
    FileHeader header;
    CatalogueEntry root{.isFolder = true};
    std::vector<PhysicsPair> physics;
    std::vector<PictureList> pictureLists;
    std::vector<FileMaterial> materials;
};

// Offsets in the header and the catalogue are filled in by the writer.
std::vector<uint8_t> writeParticleFile(ParticleFileContents contents);

}  // namespace Platform::ParticleKit
