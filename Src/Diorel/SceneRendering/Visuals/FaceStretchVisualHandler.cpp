/*
 * Keeps the face stretches that have a tracked face to act on and at least one feature, writing
 * their ids to the caller's buffer and returning its new end.
 */
#include "Src/Diorel/SceneRendering/Visuals/internal/FaceStretchVisualHandler.h"

#include "Src/Diorel/Components/FaceVisuals/FaceStretchVisual.h"
#include "Src/Diorel/Rendering/FlatContent.h"

namespace BV::Diorel::Rendering::FaceStretchVisualHandler {

FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals, const Frustum&,
                                const glm::vec3&, FlatVisualId* out) {
    const std::size_t faces = content.getSrc().trackingData.faces.size();
    if (faces == 0)
        return out;
    for (FlatVisualId id : visuals) {
        const auto* stretch =
            dynamic_cast<const Components::FaceStretchVisual*>(content.getSrc().visuals.at(id.index()).visual);
        // The sign is tested before the cast, which would turn -1 into a huge index; with two
        // faces, 0 and 1 pass and 2 is dropped.
        if (stretch && stretch->getFaceIndex() >= 0 && static_cast<std::size_t>(stretch->getFaceIndex()) < faces &&
            !stretch->getFeatures().empty())
            *out++ = id;
    }
    return out;
}

}  // namespace BV::Diorel::Rendering::FaceStretchVisualHandler
