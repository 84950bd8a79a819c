/*
 * Holds the operations that exist for three components only, built on the length template from the
 * header.
 */
#include "Src/Diorel/Scripting/Math/internal/VectorMath.h"

#include <glm/gtc/matrix_transform.hpp>

namespace BV::Diorel::Scripting::VectorMath {

glm::vec3 rotateTowards(const glm::vec3& v, const glm::vec3& target, float maxAngle) {
    const float n = length(v);
    const glm::vec3 from = v / n;
    const glm::vec3 to = target * (1.0f / length(target));
    const float theta = std::acos(glm::dot(from, to));
    // A step larger than the remaining angle ends exactly on the target's direction, with v's own
    // length kept.
    if (maxAngle > theta)
        return to * n;
    const glm::vec3 axis = glm::cross(from, to);
    const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), maxAngle, axis);
    return glm::vec3(rotation * glm::vec4(v, 0.0f));
}

glm::vec3 slerp(const glm::vec3& a, const glm::vec3& b, float t) {
    const float la = length(a);
    const float lb = length(b);
    const glm::vec3 ua = a / la;
    const glm::vec3 ub = b / lb;
    const float theta = std::acos(glm::dot(ua, ub));
    const float s = std::sin(theta);
    const float wa = std::sin((1.0f - t) * theta) / s;
    const float wb = std::sin(t * theta) / s;
    // Direction and length are blended separately: lengths 2 and 4 at t = 0.5 give 3, whatever the
    // angle.
    const float l = la + t * (lb - la);
    return (ua * wa + ub * wb) * l;
}

void orthonormalize(glm::vec3& a, glm::vec3& b) {
    a = a * (1.0f / length(a));
    b = b * (1.0f / length(b));
    // a keeps its direction; b alone gives way, losing its part along a.
    const float d = glm::dot(a, b);
    b = b - a * d;
    b = b * (1.0f / length(b));
}

}  // namespace BV::Diorel::Scripting::VectorMath
