#pragma once
// Where a world-tracking record (a plane, a mesh) sits in the scene. The scene's
// device-tracking component may move the tracker's poses into its own space; it lives
// above the tracked objects, so the scene's composition root plugs it in.

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace BV::Diorel {

class Scene;

using WorldTrackingPose = glm::mat4 (*)(const Scene* scene, const glm::vec3& position, const glm::quat& rotation);

// The pose through the plugged placement; as the tracker gives it until one is plugged.
glm::mat4 worldTrackingPose(const Scene* scene, const glm::vec3& position, const glm::quat& rotation);

// Static registration only.
void registerWorldTrackingPose(WorldTrackingPose pose);

}  // namespace BV::Diorel
