#pragma once
// First-order squared distance of a normalised point pair to the epipolar
// geometry of E: (p2' E p1)^2 / (l0^2 + l1^2 + l'0^2 + l'1^2) with l = E p1,
// l' = E' p2. No guard: E = 0 gives NaN, which passes no threshold.

#include <Eigen/Core>

namespace OE {

class Pose;

double SquaredSampsonDistance(const Eigen::Matrix3d& E, const Eigen::Vector2d& x1, const Eigen::Vector2d& x2);
// E of the pose; x1 in the frame it maps from, x2 in the frame it maps to.
double SquaredSampsonDistance(const Pose& pose, const Eigen::Vector2d& x1, const Eigen::Vector2d& x2);

}  // namespace OE
