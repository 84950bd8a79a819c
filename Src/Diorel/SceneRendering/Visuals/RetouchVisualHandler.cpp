/*
 * Brings retouch components up to date with the frame's tracking data and picks those to draw.
 * Both functions reach the component through the flat visual's source pointer and skip an id whose
 * pointer is null or of another type, so content held without components shows no retouch.
 */
#include "Src/Diorel/Components/FaceVisuals/RetouchVisual.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/RetouchVisualHandler.h"

namespace BV::Diorel::Rendering::RetouchVisualHandler {

void updateResources(FlatContent& content, std::span<const FlatVisualId> visuals) {
    for (FlatVisualId id : visuals) {
        const auto* retouch =
            dynamic_cast<const Components::RetouchVisual*>(content.getSrc().visuals.at(id.index()).visual);
        // The frame owns the scene's components while it is drawn.
        if (retouch)
            const_cast<Components::RetouchVisual*>(retouch)->updateTrackingDataForRender(content);
    }
}

// Packs the passing ids into `out` in input order and returns the new end. The caller must provide
// room for visuals.size() ids, since the bound is not checked here.
FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals, const Frustum&,
                                const glm::vec3&, FlatVisualId* out) {
    for (FlatVisualId id : visuals) {
        const auto* retouch =
            dynamic_cast<const Components::RetouchVisual*>(content.getSrc().visuals.at(id.index()).visual);
        if (retouch && retouch->isActiveWith(content.getSrc().trackingData.faces.size()))
            *out++ = id;
    }
    return out;
}

}  // namespace BV::Diorel::Rendering::RetouchVisualHandler
