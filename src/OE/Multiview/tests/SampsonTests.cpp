#include <gtest/gtest.h>

#include <cmath>

#include "src/OE/Common/Pose.h"
#include "src/OE/Multiview/SquaredSampsonDistance.h"

namespace {

Eigen::Vector2d project(const Eigen::Vector3d& X) { return X.hnormalized(); }

TEST(VisionSampsonDistance, ZeroOnTheEpipolarGeometryAndSymmetric) {
    const OE::Pose pose(Eigen::Vector3d(0.05, -0.1, 0.02), Eigen::Vector3d(0.3, 0.1, -0.05));
    const Eigen::Vector3d X(0.2, -0.4, 3.0);
    const Eigen::Vector2d x1 = project(X);
    const Eigen::Vector2d x2 = project(pose * X);
    EXPECT_NEAR(OE::SquaredSampsonDistance(pose, x1, x2), 0.0, 1e-20);
    // A point off the epipolar line: positive, and the same with E transposed and the points exchanged.
    const Eigen::Vector2d off = x2 + Eigen::Vector2d(0.0, 0.01);
    const Eigen::Matrix3d& E = pose.GetEssentialMatrix();
    const double d = OE::SquaredSampsonDistance(E, x1, off);
    EXPECT_GT(d, 1e-6);
    EXPECT_NEAR(OE::SquaredSampsonDistance(E.transpose(), off, x1), d, 1e-12 * d);
    EXPECT_EQ(OE::SquaredSampsonDistance(pose, x1, off), d);

    // An exactly satisfied constraint gives exactly 0.
    Eigen::Matrix3d exact = Eigen::Matrix3d::Zero();
    exact(0, 1) = -1;
    exact(1, 0) = 1;  // [t]x with t = (0, 0, 1): x1 and x2 on one line through the origin
    EXPECT_EQ(OE::SquaredSampsonDistance(exact, Eigen::Vector2d(1, 2), Eigen::Vector2d(2, 4)), 0.0);
    EXPECT_TRUE(std::isnan(OE::SquaredSampsonDistance(Eigen::Matrix3d::Zero(), x1, x2)));
}

}  // namespace
