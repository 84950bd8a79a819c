/*
 * Turns a matrix's columns into perpendicular unit vectors and finds the bounds of a point set,
 * one template serving both 2D and 3D.
 */
#include "Src/Common/Geometry/GlmExtensions.h"

#include <cmath>
#include <limits>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

namespace glm {
namespace {

vec3 normalized(const vec3& v) { return v * (1.0f / std::sqrt(dot(v, v))); }

template <class Vec>
std::pair<Vec, Vec> bounds(BV::Span<const Vec> points) {
    Vec lowest(std::numeric_limits<float>::max());
    Vec highest(-std::numeric_limits<float>::max());
    for (const Vec& p : points) {
        lowest = min(lowest, p);
        highest = max(highest, p);
    }
    return {lowest, highest};
}

}  // namespace

mat3 orthonormalize3(const mat3& m) {
    const vec3 c0 = normalized(m[0]);
    // The first column keeps its direction and later ones lose their parts along those before, so
    // column order matters. The columns must be linearly independent: a remainder of zero length
    // cannot be normalised.
    const vec3 c1 = normalized(m[1] - dot(m[1], c0) * c0);
    const vec3 c2 = normalized(m[2] - dot(m[2], c0) * c0 - dot(m[2], c1) * c1);
    return mat3(c0, c1, c2);
}

mat4 orthonormalize3(const mat4& m) {
    const mat3 r = orthonormalize3(mat3(m));
    return mat4(vec4(r[0], 0.0f), vec4(r[1], 0.0f), vec4(r[2], 0.0f), vec4(vec3(m[3]), 1.0f));
}

std::pair<vec2, vec2> boundPoints(BV::Span<const vec2> points) { return bounds(points); }
std::pair<vec3, vec3> boundPoints(BV::Span<const vec3> points) { return bounds(points); }

}  // namespace glm
