#pragma once
// The six clip planes of a camera (normals pointing inside) and the culling
// test of boxes against them.

#include <array>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "Src/Common/Geometry/Aabb.h"

namespace BV {

struct Frustum {
    enum Plane { LEFT, RIGHT, BOTTOM, TOP, NEAR, FAR, PLANE_COUNT };

    // (a, b, c, d) for a·x + b·y + c·z + d = 0, normalised on (a, b, c).
    std::array<glm::vec4, PLANE_COUNT> planes{};

    void loadFromViewProjection(const glm::mat4& m);
    // Whether `box`, placed by `model` into the frustum's space, is at least
    // partly inside. Touching a plane (and a NaN distance) counts as inside.
    bool isTransformedAABBInside(const Aabb& box, const glm::mat4& model) const;
};

}  // namespace BV
