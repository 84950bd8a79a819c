/*
 * Checks how a frame's input is bound into the tracker's context and how the ring histories are
 * reset, filled and read. Tests start from a fresh context, call the free functions on it and read
 * the result from its fields or through the getters. Getter index 0 is the newest entry and higher
 * indices go back in time, so the number and order of the set calls decide the expected values.
 * The context keeps the address of the input record, so that record has to outlive the calls that
 * read it.
 */
#include <gtest/gtest.h>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/FrameParameters.h"
#include "orv/SurfaceTracker/Histories.h"
#include "orv/SurfaceTracker/Telemetry.h"

using namespace orv;

namespace {

TEST(SurfaceFrameParameters, BindingsIntrinsicsAndExternalTargets) {
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    sRtdpInPrms1 in{};
    in.focalLen = 1000.0f;
    in.initWord = 1;
    in.angleOffsetFlag = 1;
    // The first word selects how a target is read: 2 makes an external target from the last pair,
    // here (100, 50), while 1 leaves the external slot zeroed although its last pair is (6, 6).
    in.targets[2] = sTargetInPrms1{2, 1, 1, 100, 50};
    in.targets[3] = sTargetInPrms1{1, 5, 5, 6, 6};
    sTelem1& telem = ctx->telemetryRecords[0];
    // Stale non-zero values are planted here and in the status word, so the zeros expected below
    // show that SetGlobalPrms clears both.
    telem.trackingFlag = 9;
    ctx->statusWord = 6;
    SetGlobalPrms(*ctx, &in, &telem);
    EXPECT_EQ(ctx->input, &in);
    EXPECT_EQ(ctx->telemetry, &telem);
    const float K[9] = {1000, 0, 640, 0, 1000, 360, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ctx->intrinsics[i], K[i]);
    EXPECT_NEAR(ctx->intrinsicsInv[2], -0.64f, 1e-6f);
    EXPECT_EQ(ctx->statusWord, 0);
    EXPECT_EQ(telem.trackingFlag, 0);
    // The zeroed record still points at the step timers.
    EXPECT_EQ(telem.timers, static_cast<void*>(GetTimersMem()));
    EXPECT_EQ(ctx->externalTargetSet, 1);
    EXPECT_EQ(ctx->externalTargets[2].x, 100.0f);
    EXPECT_EQ(ctx->externalTargets[2].y, 50.0f);
    EXPECT_EQ(ctx->externalTargets[2].valid, 1);
    EXPECT_EQ(ctx->externalTargets[3].x, 0.0f);
    EXPECT_EQ(ctx->externalTargets[3].valid, 0);
    // The offset flag is taken only on initialisation frames.
    EXPECT_EQ(ctx->angleOffsetFlag, 0);
    // The input differs from the first call in this word alone: with 1 the requested offset flag
    // was held back, with 0 it reaches the context.
    in.initWord = 0;
    SetGlobalPrms(*ctx, &in, &telem);
    EXPECT_EQ(ctx->angleOffsetFlag, 1);
    // Every call pushes the gyro history.
    EXPECT_EQ(ctx->gyroIndex, 2);

    // The principal point is the frame size halved in integers, so an odd width of 641 gives 320
    // and not 320.5.
    ctx->frameWidth = 641;
    SetGlobalPrms(*ctx, &in, &telem);
    EXPECT_EQ(ctx->intrinsics[2], 320.0f);
}

TEST(SurfaceFrameParameters, KltParametersAndImageMemory) {
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    KLT_TrackingContextRec tc{};
    InitTcPrms(*ctx, &tc, 0);
    EXPECT_EQ(tc.minDistance, 7);
    EXPECT_EQ(tc.minEigenvalue, 1);
    EXPECT_FLOAT_EQ(tc.minDeterminant, 0.01f);
    EXPECT_FLOAT_EQ(tc.minDisplacement, 0.1f);
    EXPECT_EQ(tc.maxIterations, 10);
    EXPECT_EQ(tc.maxResidue, 10.0f);
    EXPECT_EQ(tc.borderX, 16);
    EXPECT_EQ(tc.borderY, 16);
    EXPECT_EQ(tc.pyramidLevels, 2);
    EXPECT_EQ(tc.subsampling, 4);
    EXPECT_EQ(tc.levelWidth, 320);
    EXPECT_EQ(tc.levelHeight, 180);
    InitTcPrms(*ctx, &tc, 1);
    EXPECT_EQ(tc.minDistance, 4);

    ctx->regBundle = &ctx->bundles[3];
    InitImgMem(*ctx);
    EXPECT_EQ(ctx->workBundle, &ctx->bundles[0]);
    EXPECT_EQ(ctx->regBundle, nullptr);
    EXPECT_EQ(ctx->warpBundle, &ctx->bundles[16]);
    EXPECT_EQ(ctx->bundleRotationValue, 10000.0f);
    const float* lowest = ctx->bundles[0].img0.data;
    const float* end = lowest + sizeof(ctx->imageMemory) / sizeof(float);
    for (const sKltImgBundle& b : ctx->bundles) {
        EXPECT_EQ(b.frameIndex, -1);
        EXPECT_EQ(b.img0.width, 320);
        EXPECT_EQ(b.gradY1.height, 45);
        // Each bundle's six images lie inside its own slice.
        const float* slice = ctx->imageMemory[&b - ctx->bundles];
        for (const sKltImg* img : {&b.img0, &b.gradX0, &b.gradY0, &b.img1, &b.gradX1, &b.gradY1}) {
            EXPECT_GE(img->data, slice);
            EXPECT_LE(img->data + img->width * img->height, slice + KltConstants::BUNDLE_FLOATS);
            EXPECT_LE(img->data + img->width * img->height, end);
        }
    }
    EXPECT_EQ(ctx->bundles[5].features[99].x, -1.0f);
    EXPECT_EQ(ctx->bundles[5].features[99].valid, 0);
}

// With the other fields zeroed, the border follows from the level count and the subsampling. The
// first case is the pair that InitTcPrms sets, hence the border of 16 in the test above.
TEST(SurfaceFrameParameters, BorderFromLevelsAndSubsampling) {
    const struct {
        int levels, subsampling, border;
    } cases[] = {{2, 4, 16}, {1, 4, 5}, {3, 2, 20}};
    for (auto c : cases) {
        KLT_TrackingContextRec tc{};
        tc.pyramidLevels = c.levels;
        tc.subsampling = c.subsampling;
        KLTUpdateTCBorder(&tc);
        EXPECT_EQ(tc.borderX, c.border);
        EXPECT_EQ(tc.borderY, c.border);
    }
}

TEST(SurfaceHistories, GyroRingResetSpeedAndWrap) {
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    sRtdpInPrms1 in{};
    in.angleX = 0.1f;
    in.angleY = 0.2f;
    in.angleZ = 0.3f;
    in.focalLen = 800.0f;
    ctx->input = &in;
    GyroHistoryReset(*ctx);
    EXPECT_FLOAT_EQ(GetGyros(*ctx, 5)->angleX, static_cast<float>(0.1f - 0.010471975928084897));
    EXPECT_EQ(GetGyroVel(*ctx, 3), 1.0f);
    GyroHistorySet(*ctx);
    EXPECT_EQ(GetGyros(*ctx, 0)->angleZ, 0.3f);
    EXPECT_EQ(GetFocalLen(*ctx, 0), 800.0f);
    // The reset fills the past with angles 0.6° (0.010472 rad) below the input, so the first push
    // moves all three axes by 0.6° and the speed is 0.6·√3 ≈ 1.04, in degrees.
    EXPECT_NEAR(GetGyroVel(*ctx, 0), 0.6f * std::sqrt(3.0f), 1e-4f);
    for (int k = 1; k < 12; ++k)
        EXPECT_LT(GetGyros(*ctx, k)->angleX, 0.1f);
    // Addresses are compared because every push stores the same angles, so the values could not
    // tell one slot from another.
    const sRotAngles* first = GetGyros(*ctx, 0);
    for (int i = 0; i < 12; ++i)
        GyroHistorySet(*ctx);
    EXPECT_EQ(GetGyros(*ctx, 0), first);  // 13 pushes reuse the first push's slot
    EXPECT_EQ(GetGyros(*ctx, 12), GetGyros(*ctx, 0));
}

TEST(SurfaceHistories, RingCapacitiesAndWrapAround) {
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    CameraHeightHistoryReset(*ctx, 1.5f);
    CameraHeightHistorySet(*ctx, 2.0f);
    EXPECT_EQ(CameraHeightHistoryGet(*ctx, 0), 2.0f);
    for (int k = 1; k < 16; ++k)
        EXPECT_EQ(CameraHeightHistoryGet(*ctx, k), 1.5f);
    for (int i = 0; i < 16; ++i)
        CameraHeightHistorySet(*ctx, static_cast<float>(10 + i));
    EXPECT_EQ(CameraHeightHistoryGet(*ctx, 0), 25.0f);
    EXPECT_EQ(CameraHeightHistoryGet(*ctx, 15), 10.0f);

    DoubleInliersHistoryReset(*ctx, 100);
    DoubleInliersHistorySet(*ctx, 37);
    EXPECT_EQ(ctx->doubleInliersHistory[ctx->doubleInliersIndex], 37.0f);
    EXPECT_EQ(ctx->doubleInliersHistory[RingSlot(ctx->doubleInliersIndex, 15, 16)], 100.0f);

    ctx->velocityX[2] = 3.0f;
    ctx->meanVelocityY = 1.0f;
    ctx->velocityIndex = 3;
    VelHistoryReset(*ctx);
    EXPECT_EQ(ctx->velocityX[2], 0.0f);
    EXPECT_EQ(ctx->meanVelocityY, 0.0f);
    EXPECT_EQ(ctx->velocityIndex, 0);
    // Three steps back from slot 0 in a ring of four is 0 − 3 + 4 = 1; a plain C++ remainder of −3
    // would stay negative and index before the array.
    EXPECT_EQ(RingSlot(0, 3, 4), 1);

    for (int i = 0; i < 13; ++i) {
        ctx->lowQualityStatus = i;
        LowQualityFlagHistorySet(*ctx);
    }
    EXPECT_EQ(GetLowQualityFlag(*ctx, 0), 12);
    EXPECT_EQ(GetLowQualityFlag(*ctx, 11), 1);
}

TEST(SurfaceHistories, TargetRing) {
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    sRtdpInPrms1 in{};
    in.targets[1] = sTargetInPrms1{1, 300, 200, 0, 0};
    ctx->input = &in;
    TargetHistoryReset(*ctx);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(GetTargetPos(*ctx, k, 1)->x, 300.0f);
        EXPECT_EQ(GetTargetPos(*ctx, k, 1)->valid, 1);
        EXPECT_EQ(GetTargetPos(*ctx, k, 0)->valid, 0);
        EXPECT_EQ(GetTargetPos(*ctx, k, 4)->x, 0.0f);
    }
    // TargetHistorySet takes positions from element 4 of each target's grid in the work bundle,
    // not from the input. Twelve pushes therefore replace the whole reset fill: target 3 reads (7,
    // 8) at both ends, and target 1 loses its validity.
    ctx->workBundle->targets[3].grid[4] = sPos{7, 8, 1};
    for (int i = 0; i < 12; ++i)
        TargetHistorySet(*ctx);
    EXPECT_EQ(GetTargetPos(*ctx, 0, 3)->y, 8.0f);
    EXPECT_EQ(GetTargetPos(*ctx, 11, 3)->y, 8.0f);
    EXPECT_EQ(GetTargetPos(*ctx, 0, 1)->valid, 0);
}

}  // namespace
