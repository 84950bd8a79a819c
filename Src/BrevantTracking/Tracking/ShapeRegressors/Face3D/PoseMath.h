#pragma once
// Pose helpers of the 3D regressors: Euler rotations through half-angle quaternions and
// the change from the older y-down, z-forward model convention.

#include "Src/BrevantTracking/Math/SimilarityTransform.h"

namespace BV::Face3D {

// Rz(z) · Ry(y) · Rx(x), formed as qz · qy · qx; zero translation.
SimilarityTransform3D<float> eulerZyx(float z, float y, float x);
// R ← S·R·S, t ← S·t with S = diag(1, −1, −1).
void flipConvention(SimilarityTransform3D<float>& pose);
}  // namespace BV::Face3D
