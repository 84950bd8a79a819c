#pragma once
// What the script quaternion members compute. Quaternions are stored x, y, z, w;
// rotations are right-handed and angles in radians; nothing is guarded.
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace BV::Diorel::Scripting::QuatMath {

constexpr float TWO_PI = 6.2831855f;
constexpr float HALF_PI = 1.5707964f;
constexpr float POLE_LIMIT = 0.4999f;

float wrapAngle(float angle);
float norm(const glm::quat& q);  // x² + y² + z² + w²
float dot(const glm::quat& a, const glm::quat& b);
bool equal(const glm::quat& a, const glm::quat& b);
std::string toString(const glm::quat& q);

void normalize(glm::quat& q);
glm::quat invert(const glm::quat& q);
glm::quat multiply(const glm::quat& p, const glm::quat& q);
glm::vec3 multiplyVec3(const glm::quat& q, const glm::vec3& v);
float getAngle(const glm::quat& q);
glm::vec3 getAxis(const glm::quat& q);

// R = Rz(Z)·Ry(Y)·Rx(X), each angle wrapped into [0, 2π).
glm::vec3 toEulerAngles(const glm::quat& q);
// The method toEuler: (about Z, about Y, about X), wrapped.
glm::vec3 toEulerMethod(const glm::quat& q);
// The level-25 global toEuler: (pitch, yaw, roll), not wrapped.
glm::vec3 toEulerGlobal(const glm::quat& q);

glm::quat fromEulerAngles(float x, float y, float z);
glm::quat angleAxis(float angle, const glm::vec3& axis);
float angleBetween(const glm::quat& a, const glm::quat& b);
glm::quat rotationFromTo(const glm::vec3& from, const glm::vec3& to);
glm::quat lookAt(const glm::vec3& forward, const glm::vec3& up);
glm::quat lerp(const glm::quat& a, const glm::quat& b, float t);
glm::quat slerp(const glm::quat& a, const glm::quat& b, float t);

// Largest-component conversion of a rotation matrix (not orthonormalised).
glm::quat fromRotationMatrix(const glm::mat3& m);

}  // namespace BV::Diorel::Scripting::QuatMath
