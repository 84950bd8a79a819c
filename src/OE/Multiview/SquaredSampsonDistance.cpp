/*
 * Evaluates the epipolar distance of a point pair; the pose form derives the essential matrix and
 * passes it to the matrix form.
 */
#include "src/OE/Multiview/SquaredSampsonDistance.h"

#include "src/OE/Common/Pose.h"

namespace OE {

double SquaredSampsonDistance(const Eigen::Matrix3d& E, const Eigen::Vector2d& x1, const Eigen::Vector2d& x2) {
    const Eigen::Vector3d p1(x1.x(), x1.y(), 1.0);
    const Eigen::Vector3d p2(x2.x(), x2.y(), 1.0);
    const Eigen::Vector3d l = E * p1;
    const Eigen::Vector3d lt = E.transpose() * p2;
    // The points are normalised image coordinates, so both overloads return normalised units, not
    // pixels.
    const double residual = p2.dot(l);
    return residual * residual / (l[0] * l[0] + l[1] * l[1] + lt[0] * lt[0] + lt[1] * lt[1]);
}

double SquaredSampsonDistance(const Pose& pose, const Eigen::Vector2d& x1, const Eigen::Vector2d& x2) {
    return SquaredSampsonDistance(pose.GetEssentialMatrix(), x1, x2);
}

}  // namespace OE
