/*
 * Has each billboard component bring its render mesh up to date, then derives the frame's model
 * matrix from that component's transforms. Visuals whose component is missing or of another type
 * are skipped.
 */
#include "Src/Diorel/SceneRendering/Visuals/internal/BillboardVisualHandler.h"

#include "Src/Diorel/Components/EffectVisuals/BillboardVisual.h"
#include "Src/Diorel/Rendering/FlatContent.h"

namespace BV::Diorel::Rendering::BillboardVisualHandler {

void updateVisibilities(FlatContent& content, std::span<const FlatVisualId> visuals) {
    for (FlatVisualId id : visuals) {
        const auto* billboard =
            dynamic_cast<const Components::BillboardVisual*>(content.getSrc().visuals.at(id.index()).visual);
        if (!billboard)
            continue;
        // The frame owns the scene's components while it is drawn.
        auto* live = const_cast<Components::BillboardVisual*>(billboard);
        // This changes the component itself, not a frame copy.
        live->updateRenderMesh();
        updateFrameModelMatrix(content, id, *live);
    }
}

}  // namespace BV::Diorel::Rendering::BillboardVisualHandler
