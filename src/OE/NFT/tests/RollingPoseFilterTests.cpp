/*
 * Tests the filter that estimates the rigid transform between two sources of poses from the pairs
 * given to AddCameraToWorldPair. The helpers build motions with SE3d and convert them to TooN, and
 * measure forms pairs whose quotient is a chosen transform. A new transform is held against the
 * medoid of those measured at distinct device poses before it may move the recursive average. The
 * tests follow that path from the warm-up states through the steady 1 percent steps to refused
 * outliers and Reset, reading the filter's state and histories directly.
 */
#include <gtest/gtest.h>

#include <TooN/se3.h>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "src/OE/Common/SE3.h"
#include "src/OE/NFT/RollingPoseFilter.h"

namespace {

using OE::Pose;
using OE::SE3d;
using OE::NFT::RollingPoseFilter;
namespace Internal = OE::NFT::Internal;

constexpr double DEGREE = M_PI / 180.0;

using Transform = TooN::SE3<double>;

SE3d rigid(const Eigen::Vector3d& axis, double angle, const Eigen::Vector3d& t) {
    // The axis is normalised here, so callers may pass a non-zero vector of another length, such
    // as {1, 2, 3}.
    return SE3d(Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis.normalized())), t);
}

TooN::SE3<double> toToon(const SE3d& s) {
    const Eigen::Matrix3d r = s.rotationMatrix();
    TooN::Matrix<3> m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m(i, j) = r(i, j);
    return TooN::SE3<double>(TooN::SO3<double>(m),
                             TooN::makeVector(s.translation().x(), s.translation().y(), s.translation().z()));
}

Transform motion(const Eigen::Vector3d& axis, double angle, const Eigen::Vector3d& t) {
    return toToon(rigid(axis, angle, t));
}

Transform shifted(double x) { return Transform(TooN::SO3<double>(), TooN::makeVector(x, 0.0, 0.0)); }

Pose pose(const Transform& s) { return Internal::ToPose(s); }

Eigen::Matrix4d matrixOf(const Transform& s) { return pose(s).GetMatrix4(); }

// The norm joins translation units and radians in one number, so a limit such as 1e-12 bounds both
// at once.
double distance(const Transform& a, const Transform& b) { return TooN::norm((a * b.inverse()).ln()); }

TEST(VisionRollingPoseFilter, LnAndExpMatchToon) {
    // The set includes a zero rotation, an angle of 1e-9, where dividing by the angle needs care,
    // and 3.0 rad, close to pi, where the logarithm becomes sensitive.
    const std::vector<SE3d> motions{
        rigid({0, 0, 1}, 0.0, {1, 2, 3}),
        rigid({1, 2, 3}, 1e-9, {0.5, 0, 0}),
        rigid({1, -1, 0.5}, 0.7, {-3, 4, 10}),
        rigid({0, 1, 0}, 3.0, {0.1, 0.2, 0.3}),
        rigid({0.3, 0.1, -1}, 2.0 * DEGREE, {0, 0, 0}),
    };
    for (const SE3d& m : motions) {
        const TooN::Vector<6> expected = toToon(m).ln();
        const SE3d::Vector6 ln = m.log();
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(ln[i], expected[i], 1e-9) << i;
        TooN::Vector<6> tangent;
        // Scaling by 0.3 makes exp build a motion other than m, so the check is more than a round
        // trip of the logarithm.
        for (int i = 0; i < 6; ++i)
            tangent[i] = 0.3 * ln[i];
        const TooN::SE3<double> toonExp = TooN::SE3<double>::exp(tangent);
        const SE3d ours = SE3d::exp(0.3 * ln);
        const Eigen::Matrix3d r = ours.rotationMatrix();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(ours.translation()[i], toonExp.get_translation()[i], 1e-9);
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(r(i, j), toonExp.get_rotation().get_matrix()(i, j), 1e-9);
        }
    }
}

TEST(VisionRollingPoseFilter, WeightsKeepTheirFirstTwoRecursiveTerms) {
    struct Case {
        std::vector<double> measurement, recursive, stored;
    };
    // In each row the first two recursive weights end up as 1 and 0: a shorter list is filled up
    // to them and a longer one has them overwritten. A third term is kept, as -0.2 in the last row
    // shows, and the measurement weights are stored as given.
    const std::vector<Case> cases{
        {{0.01}, {1.0, -0.99}, {1.0, 0.0}},
        {{0.5, 0.5}, {}, {1.0, 0.0}},
        {{0.2}, {3.0}, {1.0, 0.0}},
        {{0.2}, {0.5, 0.5, -0.2}, {1.0, 0.0, -0.2}},
    };
    for (const Case& c : cases) {
        RollingPoseFilter filter;
        filter.SetFilterWeights(c.measurement, c.recursive);
        EXPECT_EQ(filter.measurementWeights, c.measurement);
        EXPECT_EQ(filter.recursiveWeights, c.stored);
    }
    const RollingPoseFilter fresh;
    EXPECT_EQ(fresh.measurementWeights, std::vector<double>{0.01});
    EXPECT_EQ(fresh.recursiveWeights, (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(fresh.state, 0);
}

// first * second^-1 is the measured transform: second = identity measures first.
void measure(RollingPoseFilter& filter, const Transform& transform, const Transform& device = Transform()) {
    // (transform * device) * device^-1 = transform, so the device pose can vary without changing
    // what is measured. With the default device, repeated calls count as one place for the spatial
    // filter.
    filter.AddCameraToWorldPair(pose(transform * device), pose(device));
}

// The third measurement takes the state from 0 to 1, and number max(windowLength, 4) takes it to
// 2. With a window of 5 the loop adds the fourth and the call after it is the fifth; with 3 or 1
// the loop is empty and the fourth call makes the change.
TEST(VisionRollingPoseFilter, StatesFollowTheMeasurementCount) {
    const Transform t = motion({0, 1, 0}, 0.4, {10, -5, 30});
    for (const int window : {5, 3, 1}) {
        RollingPoseFilter filter;
        filter.windowLength = window;
        measure(filter, t);
        measure(filter, t);
        EXPECT_EQ(filter.state, 0);
        measure(filter, t);
        EXPECT_EQ(filter.state, 1) << window;
        EXPECT_LT(distance(filter.estimate, t), 1e-12);
        for (int extra = 4; extra < std::max(window, 4); ++extra)
            measure(filter, t);
        EXPECT_EQ(filter.state, 1) << window;
        measure(filter, t);
        EXPECT_EQ(filter.state, 2) << window;
        // One input and two outputs remain, as many as there are default measurement and recursive
        // weights.
        EXPECT_EQ(filter.inputHistory.size(), 1u);
        EXPECT_EQ(filter.outputHistory.size(), 2u);
        EXPECT_LT((pose(filter.estimate).GetMatrix4() - filter.TransformPoseSecondToFirst(Pose()).GetMatrix4()).norm(),
                  1e-12);
    }
}

// Warmed up at E, then fed a constant T: the remaining geodesic shrinks by 0.99 per step.
TEST(VisionRollingPoseFilter, ApproachesAConstantMeasurementAlongTheGeodesic) {
    const Transform e = motion({1, 0, 0}, 0.2, {0, 0, 50});
    // Six degrees from e stays under the ten-degree refusal limit. The device pose is the identity
    // throughout, so the spatial history keeps e as its single transform and the angle is still
    // taken from e after many steps.
    const Transform t = e * motion({0, 0, 1}, 6.0 * DEGREE, {2, -1, 3});
    RollingPoseFilter filter;
    for (int i = 0; i < 5; ++i)
        measure(filter, e);
    ASSERT_EQ(filter.state, 2);
    const TooN::Vector<6> start = (t * filter.estimate.inverse()).ln();
    for (int step = 1; step <= 30; ++step) {
        measure(filter, t);
        const TooN::Vector<6> left = (t * filter.estimate.inverse()).ln();
        // Comparing the whole tangent vector, and not just its length, shows that the estimate
        // stays on the one geodesic. After 30 steps 0.99^30 = 0.74 of the way is still left.
        EXPECT_LT(TooN::norm(left - std::pow(0.99, step) * start), 1e-9) << step;
    }
    EXPECT_EQ(filter.inputHistory.size(), 1u);
    EXPECT_EQ(filter.outputHistory.size(), 2u);
}

TEST(VisionRollingPoseFilter, RefusesMeasurementsTenDegreesFromTheSpatialMedoid) {
    const Transform t = motion({0, 1, 0}, 0.4, {10, -5, 30});
    RollingPoseFilter filter;
    // Five spatially distinct device poses agree on t.
    for (int i = 0; i < 5; ++i)
        measure(filter, t, shifted(i));
    ASSERT_EQ(filter.state, 2);
    const Transform before = filter.estimate;
    const std::size_t poses = filter.spatialFilter.poseHistory.size();
    // A new device pose, so the outlier enters the spatial history too.
    const Transform device = motion({1, 0, 0}, 0.5, {1, 1, 1});
    // Five of the six stored transforms are then t, so the medoid stays t with the outlier in the
    // history, and the 10.001 degrees are measured from t.
    measure(filter, t * motion({0, 0, 1}, 10.001 * DEGREE, {0, 0, 0}), device);
    EXPECT_EQ(matrixOf(filter.estimate), matrixOf(before));
    // The one stored input still equals the old estimate: the refused transform leaves no trace in
    // the recursive history, although the spatial histories below do take it in.
    EXPECT_EQ(matrixOf(filter.inputHistory.front()), matrixOf(before));
    EXPECT_EQ(filter.spatialFilter.poseHistory.size(), poses + 1);
    EXPECT_EQ(filter.spatialFilter.transformHistory.size(), 6u);
    // 9 degrees away is taken.
    measure(filter, t * motion({0, 0, 1}, 9.0 * DEGREE, {0, 0, 0}));
    // One step covers 1 percent of 9 degrees, about 0.0016 rad, which is well above this limit.
    EXPECT_GT(distance(filter.estimate, before), 1e-4);
}

TEST(VisionRollingPoseFilter, CloseDevicePosesAreNotSpatiallyDistinct) {
    struct Case {
        std::string name;
        double angle;
        double shift;
        bool close;
    };
    // Either a turn of more than about 5 degrees or a move of more than about 0.2 is enough by
    // itself to make a pose distinct.
    const std::vector<Case> cases{
        {"turned 4.9 deg, moved 0.1", 4.9 * DEGREE, 0.1, true},
        {"turned 5.1 deg", 5.1 * DEGREE, 0.0, false},
        {"moved 0.19", 0.0, 0.19, true},
        {"moved 0.21", 0.0, 0.21, false},
    };
    const Transform base = motion({0, 1, 1}, 0.3, {1, 2, 3});
    for (const Case& c : cases) {
        // Multiplying on the left makes other * base^-1 the motion from the table. In the first
        // row the translation vectors of the two poses differ by about 0.23, because the turn
        // swings base's offset too, yet the pose counts as close. The distance is therefore not
        // the plain difference of those vectors.
        const Transform other = motion({1, 0, 0}, c.angle, {0, c.shift, 0}) * base;
        EXPECT_EQ(Internal::PoseTooCloseToExistingPose({base}, other), c.close) << c.name;
        OE::NFT::SpatialBasedTransformMedianFilter spatial;
        spatial.UpdateTransformHistory(Transform(), base);
        spatial.UpdateTransformHistory(Transform(), other);
        // A pose that is too close still joins the pose history, but its transform is not stored.
        // A device at rest thus cannot fill the medoid's queue with repeats from one place.
        EXPECT_EQ(spatial.transformHistory.size(), c.close ? 1u : 2u) << c.name;
        EXPECT_EQ(spatial.poseHistory.size(), 2u) << c.name;
    }
    // An empty history has nothing to be close to, so the first transform gets stored.
    EXPECT_FALSE(Internal::PoseTooCloseToExistingPose({}, base));

    // The queues hold 20 transforms and 40 device poses.
    OE::NFT::SpatialBasedTransformMedianFilter spatial;
    for (int i = 0; i < 50; ++i)
        spatial.UpdateTransformHistory(Transform(), shifted(i));
    EXPECT_EQ(spatial.transformHistory.size(), 20u);
    EXPECT_EQ(spatial.poseHistory.size(), 40u);
    EXPECT_EQ(spatial.poseHistory.front().get_translation()[0], 49.0);
}

TEST(VisionRollingPoseFilter, MedoidByRotation) {
    // With nothing stored the medoid is the identity. Two rotations 0.4 rad apart support each
    // other equally, and the first in the queue is returned.
    EXPECT_EQ(matrixOf(Internal::GetMedoidPoseByAngle({}, 0.1)), matrixOf(Transform()));
    const Transform a = motion({0, 0, 1}, 0.1, {1, 0, 0});
    const Transform b = motion({0, 0, 1}, 0.5, {0, 1, 0});
    EXPECT_EQ(matrixOf(Internal::GetMedoidPoseByAngle({a, b}, 0.1)), matrixOf(a));
    // Three agreeing rotations beat one outlier; translations take no part.
    const Transform near = motion({0, 0, 1}, 0.12, {500, 0, 0});
    // Summed over the other rotations, near is 0.38 + 0.02 + 0.01 = 0.41 away, a is 0.43 and b is
    // 1.17. The last entry also totals 0.41, and near, which stands before it, is the one
    // expected.
    const std::deque<Transform> queue{b, a, near, motion({0, 0, 1}, 0.11, {0, 0, -900})};
    const Transform medoid = Internal::GetMedoidPoseByAngle(queue, 0.0872);
    // distance includes the translation of 500, so this also shows that an element of the queue
    // comes back unchanged and no average is formed.
    EXPECT_LT(distance(medoid, near), 1e-12);
}

TEST(VisionRollingPoseFilter, ResetKeepsTheEstimateUntilTheThirdMeasurement) {
    const Transform first = motion({0, 1, 0}, 0.4, {10, -5, 30});
    const Transform second = motion({1, 0, 0}, -0.3, {0, 7, 2});
    RollingPoseFilter filter;
    for (int i = 0; i < 6; ++i)
        measure(filter, first);
    filter.Reset();
    EXPECT_EQ(filter.state, 0);
    EXPECT_TRUE(filter.inputHistory.empty() && filter.outputHistory.empty());
    measure(filter, second);
    measure(filter, second);
    // Two measurements leave the filter in state 0, where it goes on applying the transform from
    // before the Reset.
    EXPECT_LT(distance(Internal::ToSE3(filter.TransformPoseSecondToFirst(Pose())), first), 1e-9);
    measure(filter, second);
    // The third one replaces the estimate in full and not by a 1 percent step, although second is
    // turned about 29 degrees from first, far beyond the refusal limit.
    EXPECT_LT(distance(Internal::ToSE3(filter.TransformPoseSecondToFirst(Pose())), second), 1e-9);
}

}  // namespace
