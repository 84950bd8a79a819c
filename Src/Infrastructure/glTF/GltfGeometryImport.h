#pragma once
// glTF meshes to engine render meshes: one interleaved mesh per primitive with its
// attributes, indices, topology, box, blend shapes from the morph targets and, when
// skinned, packed bone data sorted into rendering groups. Records the morph-target names
// per mesh in the context and each mesh's extras under "meshes".

#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Src/Infrastructure/glTF/GltfImportRecords.h"

namespace BV::Infrastructure::glTF::GeometryImport {

std::vector<std::vector<std::shared_ptr<Diorel::Primitives::RenderMesh>>> importGeometry(GltfImportContext& context,
                                                                                         nlohmann::json& extras);

}  // namespace BV::Infrastructure::glTF::GeometryImport
