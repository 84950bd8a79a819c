/*
 * Checks how a tracked target is laid out in the image and how the per-feature bookkeeping around
 * it behaves. InitSingleTargetData projects the model points through the pose in the working
 * bundle and fills the target's grid, circle, cube, yaw and range, leaving the effective radius in
 * that bundle. The remaining tests cover the validity registers, the clearing done by AreaInit and
 * the rule for accepting a position from the user.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/FeatureAreas.h"
#include "orv/SurfaceTracker/Histories.h"

using namespace orv;

namespace {

constexpr float F = 1000.0f;
constexpr float PI = 3.14159265f;

// The tables hold three floats per point. Circle points are one degree apart, so the index is the
// angle: point 1 is (cos 1°, sin 1°) and point 90 has y = 1.
TEST(SurfaceFeatureAreas, ModelTablesHoldTheirPoints) {
    EXPECT_FLOAT_EQ(CircleModel()[3], 0.99985f);
    EXPECT_FLOAT_EQ(CircleModel()[4], 0.017452f);
    EXPECT_FLOAT_EQ(CircleModel()[3 * 90 + 1], 1.0f);
    EXPECT_FLOAT_EQ(GridModel()[3 * 4], 0.0f);
    EXPECT_FLOAT_EQ(AxesModel()[3 * 3 + 2], -1.0f);
    EXPECT_FLOAT_EQ(CubeModel()[3 * 7 + 2], -1.0f);
}

TEST(SurfaceFeatureAreas, StraightDownTargetIsATrueGridAndCircle) {
    sRtdpInPrms1 in{};
    auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f);
    sTarget t{};
    sPos centre{640, 360, 1};
    InitSingleTargetData(*ctx, &ctx->workBundle->pose, &centre, 150.0f, &t);
    // A model spacing of 20 seen from height 150 at focal length 1000 covers 20 · 1000 / 150 =
    // 133.3 pixels. Grid point 4 is the centre, 5 its right neighbour and 7 the one below; the
    // circle's radius equals the same spacing.
    const float step = 20.0f * F / 150.0f;
    EXPECT_NEAR(t.grid[4].x, 640.0f, 1e-3f);
    EXPECT_NEAR(t.grid[4].y, 360.0f, 1e-3f);
    EXPECT_NEAR(t.grid[5].x - t.grid[4].x, step, 1e-2f);
    EXPECT_NEAR(t.grid[7].y - t.grid[4].y, step, 1e-2f);
    EXPECT_NEAR(t.grid[0].x, 640.0f - step, 1e-2f);
    for (int i = 0; i < KltConstants::CIRCLE_POINTS; i += 37)
        EXPECT_NEAR(EucDist(&t.circle[i], &centre), step, 1e-2f) << i;
    EXPECT_NEAR(ctx->workBundle->effRadius, step, 1e-2f);
    EXPECT_FLOAT_EQ(t.rangeRatio, 1.0f);
    EXPECT_FLOAT_EQ(t.range, 150.0f);
    EXPECT_EQ(t.active, 1);
    EXPECT_NEAR(t.yaw, 0.0f, 1e-5f);
    // The cube's top face is nearer the camera, so it renders larger.
    EXPECT_GT(t.cube[6].x - t.cube[4].x, t.cube[2].x - t.cube[0].x);
}

TEST(SurfaceFeatureAreas, TiltedCircleReprojectsRound) {
    // Tilted 0.4 rad and turned: the rendered circle is an ellipse, the
    // virtual camera sees it round again about the image centre.
    sRtdpInPrms1 in{};
    auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f, 0.4f, 0.1f, 0.7f);
    sTarget t{};
    sPos p{600, 420, 1};
    InitSingleTargetData(*ctx, &ctx->workBundle->pose, &p, 150.0f, &t);
    int first = 0, second = 0;
    ExtractEllipseAxes(t.circle, &first, &second);
    // The results are indices into the circle, and the two axes of the ellipse must be a quarter
    // turn apart.
    EXPECT_EQ(std::abs(first - second), 90);
    sPos centre{640, 360, 1};
    float lo = 1e9f, hi = 0.0f;
    for (const sPos& q : t.vcamCircle) {
        lo = std::fmin(lo, EucDist(&q, &centre));
        hi = std::fmax(hi, EucDist(&q, &centre));
    }
    // The nearest and farthest points may differ by at most 0.1 percent, which is what makes the
    // reprojected circle round.
    EXPECT_LT(hi / lo, 1.001f);
    EXPECT_NEAR(ctx->workBundle->effRadius, (lo + hi) * 0.5f, 0.05f);
    EXPECT_GT(t.rangeRatio, 1.0f);
}

TEST(SurfaceFeatureAreas, YawFollowsTheCirclesFirstPoint) {
    sRtdpInPrms1 in{};
    auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f);
    sPos anchor{640, 360, 1};
    const struct {
        sPos first;
        float yaw;
    } cases[] = {{{700, 360, 1}, 0.0f}, {{580, 360, 1}, PI}, {{640, 420, 1}, PI / 2}, {{640, 300, 1}, -PI / 2}};
    for (const auto& c : cases) {
        // The array has one element, so the yaw may depend on the circle's first point and nothing
        // after it. Image y grows downwards, hence a point below the anchor gives +π/2.
        sPos circle[1] = {c.first};
        EXPECT_NEAR(CalcYawFromCircle2(*ctx, &anchor, circle, &ctx->workBundle->pose), c.yaw, 1e-5f);
    }
    // A heading turns the rendered circle, so its yaw follows the heading.
    auto turned = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f, 0, 0, 0.5f);
    sTarget t{};
    InitSingleTargetData(*turned, &turned->workBundle->pose, &anchor, 150.0f, &t);
    // Compares the magnitude alone, leaving the sign of the yaw open.
    EXPECT_NEAR(std::fabs(t.yaw), 0.5f, 1e-4f);
}

TEST(SurfaceFeatureAreas, EllipseAxesPutTheHorizontalAxisFirst) {
    sPos tall[360], wide[360];
    for (int i = 0; i < 360; ++i) {
        const float a = i * PI / 180.0f;
        tall[i] = sPos{10.0f * std::cos(a), 30.0f * std::sin(a), 1};
        wide[i] = sPos{30.0f * std::cos(a), 10.0f * std::sin(a), 1};
    }
    int first = -1, second = -1;
    ExtractEllipseAxes(tall, &first, &second);
    // The order goes by direction and not by length: the horizontal axis comes first in the tall
    // ellipse, where it is the shorter one, and in the wide one.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 90);
    ExtractEllipseAxes(wide, &first, &second);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 90);
    // A quarter of the summed full axes is the mean of the half-axes: (10 + 30) / 2 = 20.
    EXPECT_FLOAT_EQ(CalcEffectiveRadiusOfVirtCircle(tall), (20.0f + 60.0f) * 0.25f);
}

TEST(SurfaceFeatureAreas, ValidityRegisterShiftsCountsAndWraps) {
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    ResetValidityFifo(*ctx);
    // validityHist[n] counts the features with n valid frames in their register, and
    // validityCum[n] those with n or fewer. After a reset all 100 sit in bin 0.
    EXPECT_EQ(ctx->validityHist[0], 100);
    EXPECT_EQ(ctx->validityCum[31], 100);
    int inliers[100] = {};
    inliers[0] = 1;
    // Forty updates overfill the 32-bit register, so the count stops at 32. That is beyond the
    // last bin, which is why the cumulative total drops to 99.
    for (int frame = 0; frame < 40; ++frame)
        UpdateValidityFifo(*ctx, inliers);
    EXPECT_EQ(ctx->validityFifo[0], 0xffffffffu);
    EXPECT_EQ(ctx->validityCount[0], 32);
    EXPECT_EQ(ctx->validityHist[0], 99);
    EXPECT_EQ(ctx->validityCum[31], 99);
    inliers[0] = 0;
    // The new bit enters at the low end and pushes a set bit out at the top, so the count falls to
    // 31 and the feature is back in the histogram.
    UpdateValidityFifo(*ctx, inliers);
    EXPECT_EQ(ctx->validityFifo[0], 0xfffffffeu);
    EXPECT_EQ(ctx->validityHist[31], 1);
    EXPECT_EQ(ctx->validityCum[31], 100);
    EXPECT_EQ(ctx->validityCum[30], 99);

    int valid[100] = {};
    // A flag of 7 shows that a nonzero value other than 1 counts as valid. Such a feature starts
    // with 16 set bits, the others with none.
    valid[3] = 7;
    SetValidityFifo11111(*ctx, valid);
    EXPECT_EQ(ctx->validityFifo[3], 0xffffu);
    EXPECT_EQ(ctx->validityFifo[0], 0u);
    EXPECT_EQ(ctx->validityHist[16], 1);
    EXPECT_EQ(ctx->validityCum[15], 99);

    sPos features[100] = {};
    features[3].valid = 1;
    int birth[100];
    for (int& b : birth)
        b = 5;
    ctx->frameCounter = 42;
    // Invalid features get the current frame as their birth frame, which is also the return value.
    // Feature 3 is valid and keeps its birth frame and its register.
    EXPECT_EQ(ResetRefFrameForInvalidFeatures(*ctx, features, birth), 42);
    EXPECT_EQ(birth[3], 5);
    EXPECT_EQ(ctx->validityFifo[3], 0xffffu);
    EXPECT_EQ(ctx->validityCount[3], 16);
    EXPECT_EQ(birth[4], 42);
}

TEST(SurfaceFeatureAreas, AreaInitClearsTheBankAndStates) {
    for (const bool offset : {false, true}) {
        sRtdpInPrms1 in{};
        auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f, 0.2f);
        // The context reads this input struct by reference, so fields set after it was created
        // still take effect in AreaInit.
        in.angleOffsetFlag = offset ? 1 : 0;
        in.refAngleX = 0.3f;
        in.modeWord = ContextConstants::MODE_RESET_TARGETS;
        // Dirty values go in first, so the checks after AreaInit can tell clearing from memory
        // that was already zero.
        ctx->bundles[7].features[9] = sPos{3, 4, 1};
        ctx->zoomActive = 1;
        ctx->zoomStartFocal = 9.0f;
        ctx->zoomStartTargets[4] = sPos{3, 4, 1};
        ctx->zoomStartFrame = 7.0f;
        AreaInit(*ctx);
        for (int b = 0; b < KltConstants::BANK_BUNDLES; ++b)
            for (const sPos& f : ctx->bundles[b].features)
                ASSERT_TRUE(f.x == -1.0f && f.y == -1.0f && f.valid == 0);
        EXPECT_EQ(ctx->replaceState, 2);
        EXPECT_EQ(ctx->trackStatePrev, 2);
        EXPECT_EQ(ctx->zoomActive, 0);
        EXPECT_EQ(ctx->zoomStartFocal, 0.0f);
        EXPECT_TRUE(ctx->zoomStartTargets[4].x == 0.0f && ctx->zoomStartTargets[4].valid == 0);
        EXPECT_EQ(ctx->zoomStartFrame, 0.0f);
        for (float n : ctx->doubleInliersHistory)
            EXPECT_EQ(n, 100.0f);
        // The offset is the reference angle less the pose angle, 0.3 - 0.2 = 0.1, and stays 0
        // while the flag is off.
        EXPECT_NEAR(ctx->angleOffset[0], offset ? 0.1f : 0.0f, 1e-6f);
        EXPECT_EQ(ctx->heldCameraHeight, 150.0f);
        EXPECT_EQ(CameraHeightHistoryGet(*ctx, 3), 150.0f);
    }
}

TEST(SurfaceFeatureAreas, UserMoveNeedsStateTwoAndTenPixels) {
    sRtdpInPrms1 in{};
    auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f);
    ctx->externalTargets[1] = sPos{100, 100, 1};
    // Measured from the external target at (100, 100), these lie 8 and 11 pixels away, on either
    // side of the ten-pixel limit.
    sPos near{108, 100, 1}, far{111, 100, 1};
    in.targets[1].state = 1;
    EXPECT_FALSE(ChangePostionToUserCond(*ctx, &far, 1));
    in.targets[1].state = 2;
    EXPECT_FALSE(ChangePostionToUserCond(*ctx, &near, 1));
    EXPECT_TRUE(ChangePostionToUserCond(*ctx, &far, 1));
}

}  // namespace
