#pragma once
// The 4x4 product the placement routines and the facade share.

namespace orv {

// C = A · B (column-major); C may be A or B.
void MultiplyMatrix44(const float* A, const float* B, float* C);

}  // namespace orv
