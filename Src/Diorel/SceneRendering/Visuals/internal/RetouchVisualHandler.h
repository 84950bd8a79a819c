#pragma once
// Retouch: the face's landmark mesh and teeth weight brought up to date from the frame's
// faces; seen while the component is active.

#include <span>

#include <glm/vec3.hpp>

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"

namespace BV::Diorel::Rendering {

namespace RetouchVisualHandler {
void updateResources(FlatContent& content, std::span<const FlatVisualId> visuals);
FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals,
                                const Frustum& frustum, const glm::vec3& cameraAxis, FlatVisualId* out);

constexpr VisualHandler handler() {
    VisualHandler handler;
    handler.updateResources = updateResources;
    handler.checkVisibilities = checkVisibilities;
    handler.addUnits = MeshVisualHandler::addUnits;
    handler.addVisualizationUnits = MeshVisualHandler::addVisualizationUnits;
    return handler;
}
}  // namespace RetouchVisualHandler

}  // namespace BV::Diorel::Rendering
