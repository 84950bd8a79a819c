#pragma once
// A world-tracking pose (of a tracked plane or mesh) in the scene. The device-tracking
// component, above the script objects, installs how its offset applies; until then a pose
// is taken as the tracker reports it.

#include <glm/fwd.hpp>

namespace BV::Diorel {

class Scene;

using WorldTrackingPoseResolver = glm::mat4 (*)(const Scene* scene, const glm::vec3& position,
                                                const glm::quat& rotation);

// From the components' static installer only.
void setWorldTrackingPoseResolver(WorldTrackingPoseResolver resolve);

glm::mat4 worldTrackingPose(const Scene* scene, const glm::vec3& position, const glm::quat& rotation);

}  // namespace BV::Diorel
