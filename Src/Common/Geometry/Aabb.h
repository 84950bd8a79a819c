#pragma once
// Axis-aligned bounding box: centre and half-size.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "Src/Common/Base/Span.h"

namespace BV {

struct Aabb {
    glm::vec3 center{0.0f};
    glm::vec3 halfSize{0.0f};

    // The empty box that starts an accumulation: half-size -FLT_MAX on every axis.
    static const Aabb kMaxInverted;

    // The box enclosing this one after `m` (no perspective division).
    Aabb getTransformed(const glm::mat4& m) const;
    // The eight corners; corner i takes + on x for bit 2, y for bit 1, z for
    // bit 0. `out` must hold eight vectors (BV::Exception otherwise).
    void getCorners(Span<glm::vec3> out) const;
    void getTransformedCorners(Span<glm::vec3> out, const glm::mat4& m) const;

    friend bool operator==(const Aabb&, const Aabb&) = default;
};

}  // namespace BV
