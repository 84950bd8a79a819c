/*
 * Composes a body's three placement parts into one world matrix on every call, and cuts it or its
 * inverse down to the affine form that apply() takes.
 */
#include "Src/CoreSimulation/Transform.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

namespace BV::CoreSimulation {

namespace {
// Dropping the fourth row loses nothing only while it is 0 0 0 1, so matrix must be affine too.
AffineMap topRows(const glm::mat4& m) {
    return AffineMap(glm::vec3(m[0]), glm::vec3(m[1]), glm::vec3(m[2]), glm::vec3(m[3]));
}
}  // namespace

glm::mat4 Transform::worldMatrix() const {
    return glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation) * matrix;
}

AffineMap Transform::affineMap() const { return topRows(worldMatrix()); }

AffineMap Transform::inverseAffineMap() const { return topRows(glm::inverse(worldMatrix())); }

Transform Transform::interpolate(const Transform& a, const Transform& b, float t) {
    Transform result;
    for (int c = 0; c < 4; ++c) {
        result.matrix[c] = a.matrix[c] * (1.0f - t) + b.matrix[c] * t;
    }
    result.position = a.position * (1.0f - t) + b.position * t;
    result.rotation = glm::slerp(a.rotation, b.rotation, t);
    return result;
}

}  // namespace BV::CoreSimulation
