#pragma once
// Liquify visuals: each is a warp point the liquify plug-ins draw. A point is seen when it is
// live, large enough to move a pixel, actually warps, faces the camera and its square
// reaches into the frustum.

#include <span>

#include <glm/vec3.hpp>

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"

namespace BV::Diorel::Rendering {

namespace LiquifyVisualHandler {
// Smaller radii than this cover no pixel of the warp grid.
constexpr float MIN_RADIUS = 0.00078125f;
constexpr float NEUTRAL_INTENSITY_TOLERANCE = 1e-6f;

FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals,
                                const Frustum& frustum, const glm::vec3& cameraAxis, FlatVisualId* out);

constexpr VisualHandler handler() {
    VisualHandler handler;
    handler.checkVisibilities = checkVisibilities;
    handler.addUnits = MeshVisualHandler::addUnits;
    return handler;
}
}  // namespace LiquifyVisualHandler

}  // namespace BV::Diorel::Rendering
