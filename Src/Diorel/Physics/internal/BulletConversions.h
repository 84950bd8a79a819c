#pragma once
// Between the engine's glm values and Bullet's (both single precision; quaternions
// are x, y, z, w in Bullet and w-first in glm's constructor).

#include <cmath>

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace BV::Diorel::Components::Physics {

inline btVector3 toBullet(const glm::vec3& v) { return {v.x, v.y, v.z}; }
inline btQuaternion toBullet(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
inline glm::vec3 fromBullet(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline glm::quat fromBullet(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }

}  // namespace BV::Diorel::Components::Physics

namespace BV::Diorel::Components::Physics {
inline bool allFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace BV::Diorel::Components::Physics
