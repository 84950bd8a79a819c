#pragma once
// Billboards turn towards the camera before they are drawn; they are never culled.

#include <span>

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"

namespace BV::Diorel::Rendering {

namespace BillboardVisualHandler {
void updateVisibilities(FlatContent& content, std::span<const FlatVisualId> visuals);

constexpr VisualHandler handler() {
    VisualHandler handler;
    handler.updateVisibilities = updateVisibilities;
    handler.addUnits = MeshVisualHandler::addUnits;
    handler.addVisualizationUnits = MeshVisualHandler::addVisualizationUnits;
    return handler;
}
}  // namespace BillboardVisualHandler

}  // namespace BV::Diorel::Rendering
