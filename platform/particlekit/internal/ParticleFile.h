#pragma once
// One open particle effect file: its bytes, header, catalogue and materials,
// the current folder, and the objects its emitter entries point to.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/particlekit/ObjectRecords.h"

namespace Platform::ParticleKit {

// What a context keeps of each file identity it has read, so that a second file with
// the same identity reuses it instead of reading its own sections.
struct SharedSections {
    std::vector<FileMaterial> materials;
    int firstKitMaterial = 0;
    std::vector<EmbeddedFile> meshes;
    std::vector<PictureList> backgroundPictures;
    std::vector<uint32_t> meshBackground;
};

class ParticleFile {
public:
    // Reads the header, the catalogue and the sections. `shared` gives what the context
    // already holds for a file identity (null: nothing yet). Returns MAGIC_SUCCESS or the
    // kit's failure code. The bytes are the file's own copy.
    int open(std::vector<uint8_t> bytes, bool fromMemory,
             const std::function<const SharedSections*(uint32_t identity)>& shared);

    const FileHeader& header() const { return header_; }
    uint32_t identity() const { return header_.identity(); }
    // The sections read from this file; empty when they were taken from the context.
    std::optional<SharedSections>& ownSections() { return ownSections_; }
    const std::vector<PictureList>& pictureLists() const { return pictureLists_; }
    const CatalogueEntry& root() const { return root_; }

    // Folder paths: "//" starts at the root, ".." goes up; dividers are '/' and '\'.
    bool setCurrentFolder(const std::string& path);
    const CatalogueEntry& currentFolder() const { return *folderChain_.back(); }
    // The entry a name or path resolves to, with its full path; null when none.
    const CatalogueEntry* resolve(const std::string& path, std::string* fullPath = nullptr) const;

    // Reads the object stored at an offset; FormatError when it cannot be read whole.
    ParticleSystemObject readParticleSystem(uint32_t offset, const StageCountLookup& lookup) const;
    FolderObject readFolderObject(uint32_t offset, const StageCountLookup& lookup) const;
    void readGraphicObject(uint32_t offset, int32_t kind, const StageCountLookup& lookup) const;

private:
    bool walk(const std::string& path, std::vector<const CatalogueEntry*>& chain, bool wantFolder,
              const CatalogueEntry** found) const;

    std::vector<uint8_t> bytes_;
    FileHeader header_;
    CatalogueEntry root_;
    std::vector<const CatalogueEntry*> folderChain_;
    std::vector<PhysicsPair> physics_;
    std::vector<uint32_t> cameraOffsets_;
    std::vector<PictureList> pictureLists_;
    std::optional<SharedSections> ownSections_;
    std::vector<std::string> shaderFolders_[2];
    std::vector<PictureList> modelPictureLists_;
};

}  // namespace Platform::ParticleKit
