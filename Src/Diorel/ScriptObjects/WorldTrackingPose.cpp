#include "Src/Diorel/ScriptObjects/WorldTrackingPose.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace BV::Diorel {

namespace {
// Constant-initialised, so that an installer running before this file's initialisers keeps its resolver.
WorldTrackingPoseResolver installedResolver = nullptr;
}  // namespace

void setWorldTrackingPoseResolver(WorldTrackingPoseResolver resolve) { installedResolver = resolve; }

glm::mat4 worldTrackingPose(const Scene* scene, const glm::vec3& position, const glm::quat& rotation) {
    if (installedResolver)
        return installedResolver(scene, position, rotation);
    return glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
}

}  // namespace BV::Diorel
