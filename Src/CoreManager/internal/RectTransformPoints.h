#pragma once
// Turns points by a frame orientation code: quarter turns, then the mirror
// bits, then shifted so the smallest x and y are 0.

#include "Src/Common/RectTransform.h"

#include <cstddef>

#include <glm/vec2.hpp>

namespace BV {

// Rewrites `floatCount / 2` (x, y) pairs in place; returns the corner that was
// subtracted ((0, 0) when there are no points).
glm::vec2 applyRectTransformToPoints(RectTransform transform, float* points, std::size_t floatCount);

}  // namespace BV
