/*
 * Asks for hair meshes and refreshes model matrices in an update step, then passes on the hairs
 * whose mesh is present. The visibility check asks for no load itself, so a hair's mesh has to be
 * requested by the update first.
 */
#include "Src/Diorel/SceneRendering/Visuals/internal/HairVisualHandler.h"

#include "Src/Diorel/Components/FaceVisuals/HairVisual.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"

namespace BV::Diorel::Rendering::HairVisualHandler {

namespace {
const Components::HairVisual* hairOf(const FlatContent& content, FlatVisualId id) {
    // An id outside the captured visuals makes at() throw, while a null or non-hair visual gives
    // null and is skipped by both callers.
    return dynamic_cast<const Components::HairVisual*>(content.getSrc().visuals.at(id.index()).visual);
}
}  // namespace

void updateVisibilities(FlatContent& content, std::span<const FlatVisualId> visuals) {
    for (FlatVisualId id : visuals) {
        const Components::HairVisual* hair = hairOf(content, id);
        if (!hair)
            continue;
        if (const auto& provider = hair->getRenderObjectProvider())
            provider->getOrLoadMesh();
        // Reached without a provider too, so the matrix does not depend on the mesh.
        updateFrameModelMatrix(content, id, *hair);
    }
}

FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals, const Frustum&,
                                const glm::vec3&, FlatVisualId* out) {
    for (FlatVisualId id : visuals) {
        const Components::HairVisual* hair = hairOf(content, id);
        if (hair && hair->getRenderObjectProvider() && hair->getRenderObjectProvider()->hasMesh())
            *out++ = id;
    }
    return out;
}

}  // namespace BV::Diorel::Rendering::HairVisualHandler
