/*
 * Checks the low-pass filter by itself, then the bias estimator from outside by feeding it
 * synthetic accelerometer and gyroscope samples at 100 Hz. The estimator tests cover a sensor at
 * rest, one turning too fast and one being shaken.
 */
#include <gtest/gtest.h>

#include "src/PellinCV/Depth/ImuSensorFusion/GyroBiasEstimator.h"
#include "src/PellinCV/Depth/ImuSensorFusion/LowPassFilter.h"

namespace {

using PellinCV::ImuSensorFusion::GyroBiasEstimator;
using PellinCV::ImuSensorFusion::LowPassFilter;

TEST(LowPassFilter, FirstSampleIsCopiedAndZeroWeightOnlyCounts) {
    LowPassFilter filter(1.0);
    filter.addWeightedSample(glm::dvec3(1.0, 2.0, 3.0), 5.0, 0.0);
    EXPECT_EQ(filter.getFilteredData(), glm::dvec3(1.0, 2.0, 3.0));
    // A zero weight makes the gain 0, so the value stays while the count and the stored time
    // advance.
    filter.addWeightedSample(glm::dvec3(9.0), 6.0, 0.0);
    EXPECT_EQ(filter.getFilteredData(), glm::dvec3(1.0, 2.0, 3.0));
    EXPECT_EQ(filter.getNumSamples(), 2);
    // The zero-weight sample moved the time on: a step of 1 s from 6.
    filter.addSample(glm::dvec3(0.0), 7.0);
    const double tau = 1.0 / 6.283185307179586;
    // The new sample is zero, so just the kept share is left: about 0.137 of the old value.
    EXPECT_NEAR(filter.getFilteredData().x, (1.0 - 1.0 / (tau + 1.0)) * 1.0, 1e-12);
}

// At rest with a constant offset, `samples` gyroscope frames after a still accelerometer.
glm::dvec3 biasAfter(int gyroFrames, const glm::dvec3& offset) {
    GyroBiasEstimator estimator;
    for (int i = 0; i < gyroFrames; ++i) {
        const double t = 0.01 * i;
        estimator.processAccelerometer(glm::dvec3(0.0, 0.0, 9.81), t);
        estimator.processGyroscope(offset, t);
    }
    return estimator.getGyroBias();
}

TEST(GyroBiasEstimator, BiasRampsInBetweenThirtyAndOneHundredThirtySamples) {
    const glm::dvec3 offset(0.01, -0.02, 0.005);
    // The tenth at-rest frame is the first that reaches the bias filter.
    struct Case {
        int biasSamples;
        double share;
    };
    // The expected share is (n - 30) / 100, held between 0 and 1: 80 samples give 0.5, and 200
    // give no more than 130.
    for (const Case c : {Case{29, 0.0}, Case{30, 0.0}, Case{80, 0.5}, Case{130, 1.0}, Case{200, 1.0}}) {
        const glm::dvec3 bias = biasAfter(c.biasSamples + 9, offset);
        EXPECT_NEAR(bias.x, offset.x * c.share, 1e-12) << c.biasSamples;
        EXPECT_NEAR(bias.y, offset.y * c.share, 1e-12) << c.biasSamples;
    }
}

TEST(GyroBiasEstimator, FastRatesAndMotionAddNothing) {
    // The exact comparison is intended: a rejected sample must leave no trace in the bias.
    EXPECT_EQ(biasAfter(300, glm::dvec3(0.3499999940395355, 0.0, 0.0)), glm::dvec3(0.0));
    GyroBiasEstimator moving;
    for (int i = 0; i < 300; ++i) {
        const double t = 0.01 * i;
        // Flipping the sign of y keeps the length constant, so the motion shows in the direction
        // alone. The gyroscope rate is one that the ramp test accepts at rest, which leaves the
        // accelerometer as the reason for rejection.
        moving.processAccelerometer(glm::dvec3(0.0, (i % 2) ? 3.0 : -3.0, 9.81), t);
        moving.processGyroscope(glm::dvec3(0.01, 0.0, 0.0), t);
    }
    EXPECT_EQ(moving.getGyroBias(), glm::dvec3(0.0));
}

}  // namespace
