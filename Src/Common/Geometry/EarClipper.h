#pragma once
// Triangulates a polygon with holes by ear clipping. Rings of points (x, y), the outer ring
// first, holes after it, any winding; the result is three indices per triangle, numbered
// over the rings in order, every triangle counter-clockwise with y up. Holes are joined to
// the outer ring by bridges first; where clipping gets stuck (self-touching rings) points
// are filtered, local crossings cured and the polygon split along a diagonal, so a bad ring
// gives fewer triangles, never a failure. The work is bounded by a multiple of the squared
// point count: a tangled ring that would need more stays partly untriangulated.

#include <array>
#include <cstdint>
#include <vector>

namespace BV::Common {

using EarClipRing = std::vector<std::array<double, 2>>;

std::vector<uint32_t> earClip(const std::vector<EarClipRing>& rings);

}  // namespace BV::Common
