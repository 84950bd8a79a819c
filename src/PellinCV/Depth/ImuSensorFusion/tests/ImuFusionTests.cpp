/*
 * Runs the fusion chain on synthetic motion and compares the result with the rotations that
 * generated the samples. makeMotion builds the raw streams together with the true world-to-sensor
 * rotation at each gyroscope sample; sensorToWorld and angleDegrees then reduce a stored
 * quaternion and that truth to one error angle. The fusion tests pass a batch to System::process,
 * wait on it with get(), and only then read getProcessedImuData. The remaining tests compare
 * raw-count conversion, Euler angles and the factory correction with values worked out by hand.
 */
#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <cmath>
#include <vector>

#include "src/PellinCV/Depth/ImuSensorFusion/FactoryImuCalibration.h"
#include "src/PellinCV/Depth/ImuSensorFusion/ImuFusionSystem.h"
#include "src/PellinCV/Depth/ImuSensorFusion/ImuUtils.h"
#include "src/PellinCV/Depth/ImuSensorFusion/SO3Util.h"

namespace {

using namespace PellinCV::ImuSensorFusion;
using PellinCV::ImuFrame;

constexpr double RATE_HZ = 100.0;

// The time stays double while the components narrow to float, so tests can compare timestamps
// exactly but need a tolerance for most measured values.
ImuFrame frameOf(double t, const glm::dvec3& v) {
    return {t, static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// A device at rest for `restSeconds`, then turning at a constant body rate;
// the state (world to sensor) starts as the smallest tilt onto `tilt`.
struct Motion {
    ImuDataRaw raw;
    // Parallel to raw.gyroscope: truth[i] is the rotation at the time of gyroscope[i].
    std::vector<glm::dmat3> truth;  // per gyroscope sample
};

Motion makeMotion(const glm::dvec3& tilt, const glm::dvec3& rate, double restSeconds, double moveSeconds,
                  const glm::dvec3& gyroBias, bool withMagnetometer) {
    Motion m;
    // so3FromTwoVecN normalises its inputs, so `tilt` needs a direction but not unit length.
    const glm::dmat3 start = SO3Util::so3FromTwoVecN(glm::dvec3(0, 0, 1), tilt);
    const int samples = static_cast<int>((restSeconds + moveSeconds) * RATE_HZ);
    const int restSamples = static_cast<int>(restSeconds * RATE_HZ);
    glm::dmat3 s = start;
    for (int i = 0; i < samples; ++i) {
        const double t = 1.0 + i / RATE_HZ;
        // The rate of sample i describes the step that ends at i. With 1.5 s of rest, samples 0 to
        // 150 are still and 151 is the first to turn, so 2 s of motion gives 199 turning steps,
        // about 61 degrees at a rate of length 0.539 rad/s.
        const glm::dvec3 w = i > restSamples ? rate : glm::dvec3(0.0);
        // The state maps world to sensor, so a body turn by w moves world directions the opposite
        // way in sensor axes, hence the minus sign. The step multiplies from the left because w is
        // given in body axes.
        if (i > 0)
            s = SO3::mul(SO3Util::so3FromMu(-(1.0 / RATE_HZ) * w), s);
        m.truth.push_back(s);
        m.raw.accelerometer.push_back(frameOf(t, SO3::apply(s, glm::dvec3(0, 0, 1))));  // in g
        // The field is fixed in sensor axes and ignores s, so it agrees with the truth only for a
        // motion that starts level and does not turn.
        if (withMagnetometer)
            m.raw.magnetometer.push_back(frameOf(t, glm::dvec3(0.0, 40.0, -20.0)));
        // The bias goes into the measured rate only; the truth above is integrated from w without
        // it.
        m.raw.gyroscope.push_back(frameOf(t, w + gyroBias));
    }
    return m;
}

// Sensor to world from a stored (conjugated) quaternion.
glm::dmat3 sensorToWorld(const ProcessedImuFrame& f) {
    // The order is x, y, z, w. The formulas below do not normalise, so they give a rotation only
    // for a unit quaternion; (0, 0, 0, 1) gives the identity.
    const double x = f.quaternion[0], y = f.quaternion[1], z = f.quaternion[2], w = f.quaternion[3];
    glm::dmat3 r(0.0);
    r[0][0] = 1 - 2 * (y * y + z * z), r[0][1] = 2 * (x * y - z * w), r[0][2] = 2 * (x * z + y * w);
    r[1][0] = 2 * (x * y + z * w), r[1][1] = 1 - 2 * (x * x + z * z), r[1][2] = 2 * (y * z - x * w);
    r[2][0] = 2 * (x * z - y * w), r[2][1] = 2 * (y * z + x * w), r[2][2] = 1 - 2 * (x * x + y * y);
    return r;
}

// The transpose inverts a rotation, so the product is the turn left over between a and b. Its
// rotation vector has the angle as its length, which gives one number whatever the axis; the
// factor is 180 / pi.
double angleDegrees(const glm::dmat3& a, const glm::dmat3& b) {
    return glm::length(SO3Util::muFromSO3(SO3::mul(a, glm::transpose(b)))) * 57.29577951308232;
}

TEST(ImuFusionSystem, TracksAConstantTurnFromRestWithASmallBias) {
    // The bias has length 0.0027 rad/s. Integrated uncorrected over the 349 steps of 10 ms it
    // could add up to about 0.54 degrees, which is why the 0.5 degree limit below is a tight one.
    const Motion m = makeMotion(glm::dvec3(0.2, -0.3, 1.0), glm::dvec3(0.3, 0.4, -0.2), 1.5, 2.0,
                                glm::dvec3(0.002, -0.001, 0.0015), false);
    System system;
    ASSERT_TRUE(system.process(m.raw, true).get());
    const auto& out = system.getProcessedImuData();
    ASSERT_EQ(out.size(), m.truth.size());  // aligned by the very first accelerometer sample
    double worst = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].timestamp, m.raw.gyroscope[i].timestamp);
        // The truth is world to sensor and the output sensor to world, so the truth is transposed
        // before comparing. Keeping the worst frame catches a passing error that the last frame
        // alone would hide.
        worst = std::max(worst, angleDegrees(sensorToWorld(out[i]), glm::transpose(m.truth[i])));
    }
    EXPECT_LT(worst, 0.5);
    EXPECT_FLOAT_EQ(out.back().accelerometer[2], m.raw.accelerometer.back().z);
}

TEST(ImuFusionSystem, MagnetometerKeepsALevelNorthFacingDeviceInPlace) {
    // With z up, the field (0, 40, -20) points along +y and downwards, so a level device whose y
    // axis faces north has the identity as its orientation.
    const Motion m = makeMotion(glm::dvec3(0, 0, 1), glm::dvec3(0.0), 2.0, 0.0, glm::dvec3(0.0), true);
    System system;
    ASSERT_TRUE(system.process(m.raw, true).get());
    const auto& out = system.getProcessedImuData();
    ASSERT_FALSE(out.empty());
    EXPECT_LT(angleDegrees(sensorToWorld(out.back()), glm::dmat3(1.0)), 0.5);
}

TEST(ImuFusionSystem, BatchOrderingAndMissingStreams) {
    ImuDataRaw raw;
    // Gyroscope samples before the first accelerometer sample give no frame.
    for (int i = 0; i < 10; ++i)
        raw.gyroscope.push_back({0.01 * i, 0.0f, 0.0f, 0.0f});
    // The gyroscope samples run from 0.00 to 0.09, so those at 0.05 to 0.09 are the five that give
    // frames.
    raw.accelerometer.push_back({0.05, 0.0f, 0.0f, 1.0f});
    System system;
    ASSERT_TRUE(system.process(raw, true).get());
    ASSERT_EQ(system.getProcessedImuData().size(), 5u);  // equal time: the accelerometer goes first
    EXPECT_EQ(system.getProcessedImuData().front().timestamp, 0.05);

    ImuDataRaw gyroOnly;
    gyroOnly.gyroscope = raw.gyroscope;
    // A batch without accelerometer samples is refused even though this system was aligned by the
    // batch before.
    EXPECT_FALSE(system.process(gyroOnly, true).get());
    EXPECT_EQ(system.getProcessedImuData().size(), 5u);  // the previous batch stays
    // Later batches stay aligned: frames before any accelerometer sample carry zeros.
    raw.accelerometer.front().timestamp = 0.5;
    // The accelerometer sample now lies after all ten gyroscope samples. They still give frames
    // because the alignment survives from the first batch, and the count is ten rather than
    // fifteen because a new batch replaces the old results.
    ASSERT_TRUE(system.process(raw, false).get());
    ASSERT_EQ(system.getProcessedImuData().size(), 10u);
    EXPECT_EQ(system.getProcessedImuData().front().accelerometer[2], 0.0f);
}

TEST(ImuUtils, RawConversions) {
    // 32.8 counts come out as one degree per second in radians, and raw x lands on y with its sign
    // flipped. The time goes from milliseconds to seconds.
    const double gyro[3] = {32.8, 0.0, 0.0};
    const ImuFrame g = Utils::transformGyroDataToCore(1500.0, gyro);
    EXPECT_DOUBLE_EQ(g.timestamp, 1.5);
    EXPECT_EQ(g.x, 0.0f);
    EXPECT_FLOAT_EQ(g.y, -0.017453292f);
    // 16384 counts make 1 g. The 8192 is the only half-size input, so finding 0.5 on x shows that
    // raw y becomes x.
    const double accelerometer[3] = {16384.0, 8192.0, -16384.0};
    const ImuFrame a = Utils::transformAccelerometerDataToCore(0.0, accelerometer);
    EXPECT_EQ(a.x, 0.5f);
    EXPECT_EQ(a.y, -1.0f);
    EXPECT_EQ(a.z, -1.0f);
}

TEST(ImuUtils, EulerAnglesWithIdentityFactoryRotationAreTheFirstStage) {
    const Motion m = makeMotion(glm::dvec3(0.1, 0.2, 1.0), glm::dvec3(0.0, 0.0, 0.6), 0.2, 1.0, glm::dvec3(0.0), false);
    PellinCV::Depth::FactoryCalibrationData factory;
    factory.accelerometerRaw[2] = 16384.0;  // level: identity rotation, zero bias
    const FactoryImuCorrection correction = processFactoryCalibration(factory);
    // Exactly 1, not merely close: the factory rotation then drops out, and the angles can be
    // compared with the quaternions of a plain System run.
    ASSERT_EQ(correction.alignmentRotation[3], 1.0);
    const std::vector<ImuFrame> angles = Utils::extractEulerAngles(m.raw, factory);
    System system;
    ASSERT_TRUE(system.process(m.raw, true).get());
    const auto& frames = system.getProcessedImuData();
    ASSERT_EQ(angles.size(), frames.size());
    // The motion has 120 samples, so a stride of 17 checks eight frames, from index 0 to the last
    // one, 119.
    for (std::size_t i = 0; i < frames.size(); i += 17) {
        const float x = frames[i].quaternion[0], y = frames[i].quaternion[1], z = frames[i].quaternion[2],
                    w = frames[i].quaternion[3];
        // The expected angles come straight from the quaternion; y and z carry an extra minus
        // sign, x does not. An identity quaternion gives zero for all three.
        EXPECT_NEAR(angles[i].x, std::atan2(2 * (y * z - x * w), w * w - x * x - y * y + z * z), 1e-5);
        EXPECT_NEAR(angles[i].y, -std::asin(-2 * (x * z + y * w)), 1e-5);
        EXPECT_NEAR(angles[i].z, -std::atan2(2 * (x * y - z * w), w * w + x * x - y * y - z * z), 1e-5);
    }
    EXPECT_TRUE(Utils::extractEulerAngles(ImuDataRaw(), factory).empty());
}

TEST(FactoryImuCalibration, LevelAndJigRotations) {
    PellinCV::Depth::FactoryCalibrationData raw;
    raw.accelerometerRaw[2] = 16384.0;
    FactoryImuCorrection c = processFactoryCalibration(raw);
    EXPECT_EQ(c.gyroBias[0], 0.0);
    EXPECT_NEAR(c.alignmentRotation[0], 0.0, 1e-12);
    EXPECT_NEAR(c.alignmentRotation[3], 1.0, 1e-12);
    // The accelerometer still reads level, so the jig alone sets the rotation: half of -90 degrees
    // gives x = sin(-45) = -0.7071068 and w = cos(-45) = 0.7071068.
    raw.jigRotationDegrees[0] = -90.0;
    raw.gyroRaw[0] = 32.8;
    c = processFactoryCalibration(raw);
    EXPECT_NEAR(c.alignmentRotation[0], -0.7071068, 1e-7);
    EXPECT_NEAR(c.alignmentRotation[1], 0.0, 1e-12);
    EXPECT_NEAR(c.alignmentRotation[2], 0.0, 1e-12);
    EXPECT_NEAR(c.alignmentRotation[3], 0.7071068, 1e-7);
    // The bias uses the same scale and axis change as the gyroscope samples and is not turned by
    // the jig rotation, which would have moved it from y to z.
    EXPECT_NEAR(c.gyroBias[1], -0.017453292, 1e-8);
}

}  // namespace
