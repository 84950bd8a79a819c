#pragma once
// Face stretch: a visual with features warps its tracked face; the face-stretch plug-ins
// draw its units.

#include <span>

#include <glm/vec3.hpp>

#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"

namespace BV::Diorel::Rendering {

namespace FaceStretchVisualHandler {
FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals,
                                const Frustum& frustum, const glm::vec3& cameraAxis, FlatVisualId* out);

// Nothing in visualisation views: the warp has no mesh of its own to show.
constexpr VisualHandler handler() {
    VisualHandler handler;
    handler.checkVisibilities = checkVisibilities;
    handler.addUnits = MeshVisualHandler::addUnits;
    return handler;
}
}  // namespace FaceStretchVisualHandler

}  // namespace BV::Diorel::Rendering
