/*
 * Exercises the rotation helpers and the orientation filter directly, one hand-made sample at a
 * time. The helper tests check exact special cases and round trips between rotation vectors and
 * matrices. In the filter tests the order of calls matters, because each sample changes the time
 * step, noise or state that the following expectations read.
 */
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>

#include "src/PellinCV/Depth/ImuSensorFusion/OrientationEKF.h"
#include "src/PellinCV/Depth/ImuSensorFusion/SO3Util.h"

namespace {

using PellinCV::ImuSensorFusion::OrientationEKF;
using PellinCV::ImuSensorFusion::SO3Util;

double maxDifference(const glm::dmat3& a, const glm::dmat3& b) {
    double worst = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(a[r][c] - b[r][c]));
    return worst;
}

TEST(SO3Util, TwoVectorRotationMapsDirectionsAndHandlesParallelCases) {
    const glm::dvec3 a(1.0, 2.0, -0.5), b(-0.3, 0.4, 2.0);
    const glm::dmat3 r = SO3Util::so3FromTwoVecN(a, b);
    const glm::dvec3 mapped = PellinCV::ImuSensorFusion::SO3::apply(r, glm::normalize(a));
    EXPECT_LT(glm::length(mapped - glm::normalize(b)), 1e-12);

    // Parallel inputs of different length must give exactly the identity, hence the comparison
    // with 0.0 and not a tolerance.
    EXPECT_EQ(maxDifference(SO3Util::so3FromTwoVecN(a, 3.0 * a), glm::dmat3(1.0)), 0.0);
    // Antiparallel: a half turn about (a x e)/|a x e|, e the axis before the largest component (y here: e = x).
    const glm::dvec3 y(0.0, 2.0, 0.0);
    // Here a x e = (0, 2, 0) x (1, 0, 0) = (0, 0, -2). A half turn about -z equals one about +z,
    // so the expected matrix is diag(-1, -1, 1).
    const glm::dmat3 half = SO3Util::so3FromTwoVecN(y, -y);
    glm::dmat3 expected(0.0);  // a half turn about z
    expected[0][0] = expected[1][1] = -1.0;
    expected[2][2] = 1.0;
    EXPECT_LT(maxDifference(half, expected), 1e-12);
}

TEST(SO3Util, LogarithmOfIdentityHalfTurnAndGeneralRotation) {
    EXPECT_EQ(glm::length(SO3Util::muFromSO3(glm::dmat3(1.0))), 0.0);
    // At a half turn the matrix is symmetric, so the difference of opposite entries, which
    // normally gives the axis, is zero and the axis has to come from elsewhere in the matrix.
    glm::dmat3 halfTurnX(0.0);
    halfTurnX[0][0] = 1.0;
    halfTurnX[1][1] = halfTurnX[2][2] = -1.0;
    const glm::dvec3 mu = SO3Util::muFromSO3(halfTurnX);
    EXPECT_NEAR(mu.x, std::numbers::pi, 1e-12);
    EXPECT_EQ(mu.y, 0.0);
    EXPECT_EQ(mu.z, 0.0);
    // The round trip returns the same vector only for lengths below pi, since a longer one comes
    // back as the shorter equivalent turn. These have lengths of about 0.37, 1.87 and 2.90.
    for (const glm::dvec3 w : {glm::dvec3(0.1, -0.2, 0.3), glm::dvec3(1.5, 0.5, -1.0), glm::dvec3(0.0, 2.9, 0.1)}) {
        const glm::dvec3 back = SO3Util::muFromSO3(SO3Util::so3FromMu(w));
        EXPECT_LT(glm::length(back - w), 1e-9) << w.x << " " << w.y << " " << w.z;
    }
}

TEST(OrientationEKF, TimeStepRules) {
    OrientationEKF filter;
    const glm::dvec3 rate(0.0, 0.0, 1.0);
    filter.processGyro(rate, 1.0);
    EXPECT_EQ(maxDifference(filter.state(), glm::dmat3(1.0)), 0.0);  // the first sample only records
    // A long first gap: the filtered step is still 0, so nothing turns.
    filter.processGyro(rate, 2.0);
    EXPECT_EQ(maxDifference(filter.state(), glm::dmat3(1.0)), 0.0);
    EXPECT_EQ(filter.timestepCount(), 0);
    // 0.0399999 is filtered; an exact 0.04 already counts as long.
    double t = 2.0;
    // Eleven steps are the fewest that show the whole pattern: valid at count 1, not valid from 2
    // to 10, valid again at 11.
    for (int count = 1; count <= 11; ++count) {
        t += 0.0399999;
        filter.processGyro(rate, t);
        EXPECT_EQ(filter.timestepCount(), count);
        EXPECT_EQ(filter.timestepValid(), count == 1 || count > 10) << count;
    }
    const int before = filter.timestepCount();
    // A long gap must leave the filtered step and its count alone, so the count is compared with
    // the value before the call.
    filter.processGyro(rate, t + 0.04);
    EXPECT_EQ(filter.timestepCount(), before);
    // A gyroscope step before gravity alignment still grows the covariance.
    EXPECT_GT(filter.covariance()[0][0], 25.0);
    // Gyroscope samples alone do not make the filter ready; that takes a usable acceleration.
    EXPECT_FALSE(filter.isReady());
}

TEST(OrientationEKF, AccelerationNoiseFollowsNormChangesAndIsCapped) {
    OrientationEKF filter;
    const glm::dvec3 g(0.0, 0.0, 9.81);
    // A repeated norm leaves no change to react to, so sigma settles at its floor of 0.75, and
    // 0.75 squared is 0.5625.
    for (int i = 0; i < 60; ++i)
        filter.processAcceleration(g, i * 0.01);
    EXPECT_NEAR(filter.accelerationNoise()[0][0], 0.5625, 1e-9);
    EXPECT_EQ(filter.accelerationNoise()[0][1], 0.0);
    // Half the jump of 0.15 enters the average. The added 3.125 is half of the 6.25 between the
    // floor 0.75 and the cap 7, giving sigma 3.875.
    filter.updateAccelerationCovariance(9.81 + 0.15);  // average +0.075: sigma +3.125
    EXPECT_NEAR(std::sqrt(filter.accelerationNoise()[1][1]), 0.75 + 3.125, 1e-6);
    // A jump this large would go far beyond the cap, so the variance stops at 7 squared, 49.
    filter.updateAccelerationCovariance(100.0);
    EXPECT_DOUBLE_EQ(filter.accelerationNoise()[2][2], 49.0);
}

TEST(OrientationEKF, UnusableSamplesAreSkipped) {
    OrientationEKF filter;
    // A zero vector has no direction to align with, so the filter must wait for the next sample.
    filter.processAcceleration(glm::dvec3(0.0), 0.0);
    EXPECT_FALSE(filter.isReady());
    filter.processAcceleration(glm::dvec3(0.0, 1.0, 9.7), 0.01);
    ASSERT_TRUE(filter.isReady());
    // The bad samples come after alignment on purpose: a single NaN reaching the state would
    // spread through the later matrix products.
    filter.processAcceleration(glm::dvec3(NAN, 0.0, 9.8), 0.02);
    filter.processMag(glm::dvec3(0.0), 0.03);
    filter.processMag(glm::dvec3(INFINITY, 1.0, 0.0), 0.04);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isfinite(filter.state()[r][c]));
}

}  // namespace
