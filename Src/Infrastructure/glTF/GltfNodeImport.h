#pragma once
// Builds one glTF scene's object tree: an object per node with its transform, mesh
// visuals and blend shapes, animation, camera and light, then one animation mixer over
// the scene's layers and one skin that binds the skinned visuals to their joint objects.
// Node, mesh, camera, light and skin indices are checked and a node met again on its own
// path (a cycle) is refused.

#include <map>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "Src/Infrastructure/glTF/GltfAnimationImport.h"
#include "Src/Infrastructure/glTF/GltfImportRecords.h"

namespace BV::Infrastructure::glTF {

struct GltfImportTables {
    std::vector<std::vector<std::shared_ptr<Diorel::Primitives::RenderMesh>>> meshes;
    std::vector<std::shared_ptr<Diorel::Primitives::Texture>> textures;
    std::vector<std::shared_ptr<Diorel::Primitives::Material>> materials;
    AnimationImport::AnimationsDataMap animations;
    // Written by every importer in turn, then overlaid with the document's own extras.
    nlohmann::json extras = nlohmann::json::object();
};

using NodeMap = std::map<int, std::shared_ptr<Diorel::SceneObject>>;

void importNode(Diorel::SceneObject& parent, int nodeIndex, const GltfImportTables& tables,
                const GltfImportContext& context, ImportResult& result, NodeMap& nodes);

// The mixer and the skin of one glTF scene, after its root nodes.
void completeScene(Diorel::SceneObject& sceneObject, const NodeMap& nodes, const GltfImportContext& context);

}  // namespace BV::Infrastructure::glTF
