#pragma once
// The 4×4 inverse the world trackers share: Gauss–Jordan elimination with
// partial pivoting. A singular matrix (a row of zeros among them) yields the
// identity rather than infinities, so a degenerate pose never poisons later
// products.

#include <glm/mat4x4.hpp>

namespace BV::SLAM {

glm::mat4 invertMatrix(const glm::mat4& m);

}  // namespace BV::SLAM
