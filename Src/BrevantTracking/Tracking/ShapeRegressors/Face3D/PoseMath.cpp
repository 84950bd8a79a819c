/*
 * Builds rotations from Euler angles and converts poses between two axis conventions.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/PoseMath.h"

#include <array>
#include <cmath>

namespace BV::Face3D {

namespace {
// (w, x, y, z)
using Quaternion = std::array<float, 4>;
// Hamilton product; it does not commute, so operand order decides the rotation order.
Quaternion multiply(Quaternion const& p, Quaternion const& q) {
    return {
        p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3], p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2],
        p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1], p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0]};
}
}  // namespace

SimilarityTransform3D<float> eulerZyx(float z, float y, float x) {
    Quaternion qz{std::cos(z / 2), 0, 0, std::sin(z / 2)};
    Quaternion qy{std::cos(y / 2), 0, std::sin(y / 2), 0};
    Quaternion qx{std::cos(x / 2), std::sin(x / 2), 0, 0};
    Quaternion q = multiply(multiply(qz, qy), qx);
    // The product holds w first, while quaternionToMatrix takes x, y, z, w.
    return quaternionToMatrix({q[1], q[2], q[3], q[0]});
}

// Only entries with exactly one index on the x axis change sign; the others are negated twice or
// not at all. Applying it twice restores the pose.
void flipConvention(SimilarityTransform3D<float>& pose) {
    pose.at(0, 1) = -pose.at(0, 1);
    pose.at(0, 2) = -pose.at(0, 2);
    pose.at(1, 0) = -pose.at(1, 0);
    pose.at(2, 0) = -pose.at(2, 0);
    pose.at(1, 3) = -pose.at(1, 3);
    pose.at(2, 3) = -pose.at(2, 3);
}

}  // namespace BV::Face3D
