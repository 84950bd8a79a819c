/*
 * Composes a record's pose through one process-wide function pointer, or as translation times
 * rotation while none is set.
 */
#include "Src/Diorel/ScriptObjects/WorldTrackingPose.h"

#include <glm/gtc/matrix_transform.hpp>

namespace BV::Diorel {

namespace {
WorldTrackingPose& plugged() {
    static WorldTrackingPose pose = nullptr;
    return pose;
}
}  // namespace

glm::mat4 worldTrackingPose(const Scene* scene, const glm::vec3& position, const glm::quat& rotation) {
    if (const WorldTrackingPose pose = plugged())
        return pose(scene, position, rotation);
    // The rotation applies first, so the local origin lands exactly on position.
    return glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
}

void registerWorldTrackingPose(WorldTrackingPose pose) { plugged() = pose; }

}  // namespace BV::Diorel
