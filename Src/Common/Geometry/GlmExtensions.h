#pragma once
// Engine helpers in the glm namespace.

#include <utility>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Common/Base/Span.h"

namespace glm {

// Gram-Schmidt on the columns (the upper-left 3×3 of a mat4; its fourth
// column keeps x, y, z and gets w = 1, the others w = 0).
mat3 orthonormalize3(const mat3& m);
mat4 orthonormalize3(const mat4& m);

// Componentwise minimum and maximum. For no points the result is the empty
// bounds (+max, -max), which nothing reads as a real box.
std::pair<vec2, vec2> boundPoints(BV::Span<const vec2> points);
std::pair<vec3, vec3> boundPoints(BV::Span<const vec3> points);

}  // namespace glm
