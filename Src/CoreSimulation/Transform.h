#pragma once
// The placement of a simulated body: a local matrix applied first, then the
// rotation, then the translation.

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x4.hpp>
#include <glm/mat4x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace BV::CoreSimulation {

// Four columns of three floats: the linear part, then the translation.
using AffineMap = glm::mat4x3;

class Transform {
public:
    virtual ~Transform() = default;

    glm::mat4 matrix{1.0f};
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // glm takes w first

    // translate(position) · rotation · matrix.
    glm::mat4 worldMatrix() const;
    AffineMap affineMap() const;
    // Top rows of the inverse world matrix.
    AffineMap inverseAffineMap() const;

    // Linear mix of matrix and position, slerp of the rotation.
    static Transform interpolate(const Transform& a, const Transform& b, float t);
};

inline glm::vec3 apply(const AffineMap& m, const glm::vec3& p) { return m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3]; }

}  // namespace BV::CoreSimulation
