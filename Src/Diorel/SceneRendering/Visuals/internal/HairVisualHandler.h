/*
 * Assembles the handler record for hair, with its own visibility update and check and the shared
 * mesh function for adding units. It sets no source table hooks, so this record brings no hair
 * settings of its own into the flat copy.
 */
#pragma once
// Hair: the strands' mesh, loaded on demand, drawn by the hair plug-in.

#include <span>

#include <glm/vec3.hpp>

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"

namespace BV::Diorel::Rendering {

namespace HairVisualHandler {
void updateVisibilities(FlatContent& content, std::span<const FlatVisualId> visuals);
FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals,
                                const Frustum& frustum, const glm::vec3& cameraAxis, FlatVisualId* out);

// Declaring a function above is not enough: it takes part only once assigned here.
constexpr VisualHandler handler() {
    VisualHandler handler;
    handler.updateVisibilities = updateVisibilities;
    handler.checkVisibilities = checkVisibilities;
    handler.addUnits = MeshVisualHandler::addUnits;
    handler.addVisualizationUnits = addVisualizationUnits;
    return handler;
}
}  // namespace HairVisualHandler

}  // namespace BV::Diorel::Rendering
