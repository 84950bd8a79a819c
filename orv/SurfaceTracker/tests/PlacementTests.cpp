/*
 * Checks the numeric and state code behind surface placement against results worked out
 * independently: the Kalman filter against its recurrence, the 4×4 matrix routines against glm,
 * and SysStateHandler against hand-written values. In the handler tests, fields are set first,
 * then a build or set call turns them into tracker input or model matrices that are read back. One
 * handler may serve several cases in a row, so later expectations also depend on earlier calls
 * leaving no stale flag or counter behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "orv/SurfaceTracker/Placement.h"
#include "orv/SurfaceTracker/StateMachine.h"

using namespace orv;

namespace {

TEST(SurfacePlacement, KalmanStepsByItsFormula) {
    Kalman k(0.1, 0.05, 5.0, 1.5);
    // p = 5.1, gain = 5.1 / 5.15, value = 1.5 + (2 − 1.5)·gain, error = (1 − gain)·p.
    double p = 5.1, value = 1.5;
    // The loop runs its own copy of the recurrence beside the filter. After the first z, value is
    // about 1.995 and error about 0.0495, so the next p is about 0.1495 and the gain falls to
    // about 0.75.
    for (const double z : {2.0, 2.0, 1.0}) {
        const double gain = p / (0.05 + p);
        value += (z - value) * gain;
        const double error = (1 - gain) * p;
        // getFilteredValue advances the filter by one measurement, so it has to run once per z and
        // before getEstimatedError, which reads the error that step left.
        EXPECT_DOUBLE_EQ(k.getFilteredValue(z), value);
        EXPECT_DOUBLE_EQ(k.getEstimatedError(), error);
        p = error + 0.1;
    }
    k.setParameters(0.2, 0.3);
    EXPECT_EQ(k.getProcessNoise(), 0.2);
    EXPECT_EQ(k.getSensorNoise(), 0.3);
}

TEST(SurfacePlacement, MatrixRoutinesAgreeWithGlm) {
    glm::mat4 g = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, -1.2f, 2.0f)), 0.7f,
                              glm::normalize(glm::vec3(1, 2, 3)));
    g[0][3] = 0.1f;  // not affine
    float m[16], inv[16];
    std::memcpy(m, glm::value_ptr(g), sizeof m);
    EXPECT_NEAR(Determinant44(m), glm::determinant(g), 1e-5f);
    // The nonzero entry in the bottom row matters here: an inverse that took the matrix for affine
    // would differ from glm's.
    InvertMatrix44(m, inv);
    const glm::mat4 gi = glm::inverse(g);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(inv[k], glm::value_ptr(gi)[k], 1e-4f) << k;

    float r[16];
    std::memcpy(r, m, sizeof r);
    RotateMatrix44(r, 0.0f, 0, 0, 1);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(r[k], m[k], 1e-6f);
    // The axis has length 2, so the result is a pure quarter turn only if the routine normalises
    // it first. The same holds for the axis (1, -1, 0.5) further down, which glm receives already
    // normalised.
    RotateMatrix44(r, 90.0f, 0, 0, 2);
    for (int row = 0; row < 4; ++row) {
        EXPECT_NEAR(r[row], m[4 + row], 1e-5f);        // column 0 ← column 1
        EXPECT_NEAR(r[4 + row], -m[row], 1e-5f);       // column 1 ← −column 0
        EXPECT_NEAR(r[12 + row], m[12 + row], 1e-6f);  // the fourth column stays
    }
    const glm::mat4 gr = glm::rotate(g, glm::radians(33.0f), glm::normalize(glm::vec3(1, -1, 0.5f)));
    std::memcpy(r, m, sizeof r);
    RotateMatrix44(r, 33.0f, 1, -1, 0.5f);
    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR(r[k], glm::value_ptr(gr)[k], 1e-5f);
}

TEST(SurfaceStateMachine, AttitudeMatrixFollowsItsFormula) {
    SysStateHandler h(0, 1, eSlamNone, false, false, 2);
    h.SetInternalGyroData(0.25f, 0.4f, 1.0f, true);
    EXPECT_EQ(h.relYaw, 0.0f);  // the first yaw is the reference
    // The second yaw is measured from the stored 1.0, which makes the relative yaw about 0.3.
    h.SetInternalGyroData(0.25f, 0.4f, 1.3f, true);
    h.SetModelViewMatrixData(false, false);
    // C repeats the subtraction in float so that it carries the same rounding as the handler's
    // relative yaw. B is the second angle taken from π, about 2.74.
    const float A = 0.25f, C = 1.3f - 1.0f, B = static_cast<float>(3.141592653589793 - 0.4f);
    const float expected[16] = {std::cos(A) * std::cos(C),
                                std::cos(C) * std::sin(A) * std::sin(B) - std::sin(C) * std::cos(B),
                                std::cos(C) * std::sin(A) * std::cos(B) + std::sin(C) * std::sin(B),
                                0,
                                std::cos(A) * std::sin(C),
                                std::sin(C) * std::sin(A) * std::sin(B) + std::cos(C) * std::cos(B),
                                std::sin(C) * std::sin(A) * std::cos(B) - std::cos(C) * std::sin(B),
                                0,
                                -std::sin(A),
                                std::cos(A) * std::sin(B),
                                std::cos(A) * std::cos(B),
                                0,
                                0,
                                0,
                                0,
                                1};
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(h.attitude[k], expected[k], 1e-6f) << k;
        // Exact equality is right here because the second model receives the attitude itself, not
        // a recomputed matrix.
        EXPECT_EQ(h.models[1].modelView[k], h.attitude[k]);
    }
    // A rotation: its rows are orthonormal.
    const glm::mat4 g = glm::make_mat4(h.attitude);
    const glm::mat4 id = g * glm::transpose(g);
    EXPECT_NEAR(id[1][1], 1.0f, 1e-5f);
    EXPECT_NEAR(id[0][2], 0.0f, 1e-5f);
}

TEST(SurfaceStateMachine, VideoParamsHalvingAndResets) {
    SysStateHandler h(0, 1, eSlamNone, false, false, 1);
    // Odd sizes show that the centre is an integer half: 641 / 2 gives 320, not 320.5.
    h.storeVideoParams(641, 361);
    EXPECT_EQ(h.models[0].initialPosition[0], 320.0f);
    EXPECT_EQ(h.models[0].initialPosition[1], 180.0f);
    // Pixel count does not decide the halving: 1001×500 is halved although 1000×1000 has twice as
    // many pixels. The cases alternate on one handler, so the mode bit has to be cleared as well
    // as set.
    const struct {
        int w, h;
        bool halved;
    } sizes[] = {{1001, 500, true}, {1000, 1000, false}, {1280, 720, true}, {640, 360, false}};
    for (const auto& s : sizes) {
        h.inPrms.width = s.w;
        h.inPrms.height = s.h;
        h.BuildTrackerInPrms(h.models.data());
        EXPECT_EQ((h.inPrms.modeWord & ContextConstants::MODE_HALVED) != 0, s.halved) << s.w << "x" << s.h;
    }
    // The second reset must change nothing more: framesSinceReset stays at -1 instead of counting
    // further down.
    h.ResetTracker(true);
    h.ResetTracker(true);
    EXPECT_EQ(h.framesSinceReset, -1);
    EXPECT_NE(h.inPrms.modeWord & ContextConstants::MODE_RESET_TARGETS, 0u);
    // The scale becomes a length by a factor of 100, so 1.5 gives 150, as cameraHeight in height
    // mode and as targetDistance in wall mode.
    h.scale = 1.5f;
    h.trackerMode = TrackerModeHeight;
    h.BuildTrackerInPrms(h.models.data());
    EXPECT_EQ(h.inPrms.cameraHeight, 150.0f);
    h.trackerMode = TrackerModeWall;
    h.BuildTrackerInPrms(h.models.data());
    // Comparing the masked word with both bits requires the two together; a test against zero
    // would pass with just one of them.
    EXPECT_EQ(h.inPrms.modeWord & (ContextConstants::MODE_TARGET_DISTANCE | ContextConstants::MODE_WALL_REQUESTED),
              ContextConstants::MODE_TARGET_DISTANCE | ContextConstants::MODE_WALL_REQUESTED);
    EXPECT_EQ(h.inPrms.targetDistance, 150.0f);
    // The call returns the number of bytes written, so the buffer must hold at least 2480.
    uint8_t image[2480];
    EXPECT_EQ(h.DeployDebugDataInImage(image), 2480);
    float marker;
    // The float is copied out because a byte array gives no alignment for reading one in place.
    std::memcpy(&marker, image + 4, 4);
    EXPECT_EQ(marker, 626.0f);
}

}  // namespace

TEST(SurfaceStateMachine, AccelerometerBufferIsHandedOverAndCleared) {
    SysStateHandler h(0, 1, eSlamNone, false, false, 1);
    h.accelBuffer[0] = 7;
    h.accelBuffer[ContextConstants::ACCEL_SAMPLE_BYTES - 1] = 9;
    // Zero-initialised, so the 7 and the 9 can only have come from the handler's buffer. Checking
    // the first and last bytes covers both ends of the copy.
    accel2 out{};
    h.AccelometerSetIo(&out);
    EXPECT_EQ(out.bytes[0], 7);
    EXPECT_EQ(out.bytes[ContextConstants::ACCEL_SAMPLE_BYTES - 1], 9);
    // Clearing after the hand-over keeps a second call from delivering the same samples again.
    EXPECT_EQ(h.accelBuffer[0], 0);
    EXPECT_EQ(h.accelBuffer[ContextConstants::ACCEL_SAMPLE_BYTES - 1], 0);
}
