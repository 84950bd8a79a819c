/*
 * Checks the state of a newly made context and that contexts do not disturb each other. One helper
 * runs a whole tracking pass, from pyramid and feature selection through RANSAC to refinement,
 * against a warp known in advance. The second test compares passes from two alternating contexts,
 * byte for byte, with passes run alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/FeatureSelection.h"
#include "orv/SurfaceTracker/KltPyramid.h"
#include "orv/SurfaceTracker/PointTransforms.h"
#include "orv/SurfaceTracker/ProjectiveFit.h"
#include "orv/SurfaceTracker/ProjectiveRefinement.h"

using namespace orv;

namespace {

TEST(SurfaceContext, MadeZeroFilledWithItsFirstFramePending) {
    auto ctx = CreateOrvalisContext();
    EXPECT_TRUE(ctx->reinitPending);
    EXPECT_EQ(ctx->capturePending, 1);
    EXPECT_EQ(ctx->curTelemetry, nullptr);  // the first frame points them at their records
    EXPECT_EQ(ctx->lastTelemetry, nullptr);
    EXPECT_EQ(ctx->frameCounter, 0);
    EXPECT_EQ(ctx->workBundle, nullptr);
    // These two reads reach far into the image memory and the bundles, to show that the zero fill
    // covers the large arrays too.
    EXPECT_EQ(ctx->imageMemory[16][KltConstants::BUNDLE_FLOATS - 1], 0.0f);
    EXPECT_EQ(ctx->bundles[7].features[99].valid, 0);
    // The input record's size and two offsets are pinned, so adding, resizing or moving a field
    // ahead of them fails here.
    EXPECT_EQ(sizeof(sRtdpInPrms1), 2472u);
    EXPECT_EQ(offsetof(sRtdpInPrms1, accelSamples), 164u);
    EXPECT_EQ(offsetof(sRtdpInPrms1, debugBlockCopy), 824u);
}

// Compared as raw bytes, so a difference in the last bit of any float counts as a mismatch.
struct FrameResult {
    sPos features[100];
    sTrns H;
    int inliers;
};

// Pyramid, selection on the first frame, then the transform to a warped copy
// through its known feature positions.
FrameResult runTracker(OrvalisContext& ctx, const cv::Mat& frame, const cv::Matx33d& warp) {
    // Starts zeroed, so anything the calls leave unwritten still compares equal.
    FrameResult result{};
    BuildPyramid(ctx, frame.data, ctx.workBundle);
    KLTSelectGoodFeatures(ctx, &ctx.klt, ctx.workBundle, selectAll, nullptr, &ctx.lockMem);
    std::memcpy(result.features, ctx.workBundle->features, sizeof result.features);
    const sTrns known{static_cast<float>(warp(0, 0)), static_cast<float>(warp(0, 1)), static_cast<float>(warp(0, 2)),
                      static_cast<float>(warp(1, 0)), static_cast<float>(warp(1, 1)), static_cast<float>(warp(1, 2)),
                      static_cast<float>(warp(2, 0)), static_cast<float>(warp(2, 1)), static_cast<float>(warp(2, 2))};
    sPos moved[100];
    TransformArrayPrj(result.features, &known, 100, moved);
    // Every fourth point is pushed 25 px off the warp, 25 of the 100, so the robust fit has
    // outliers to reject.
    for (int i = 0; i < 100; i += 4)
        moved[i].x += 25.0f;
    int mask[100], inliers[100], sample[4];
    std::fill(mask, mask + 100, 1);
    FindTrns2DPrjRansac(ctx, result.features, moved, &result.H, mask, inliers, &result.inliers, sample, 9.0f);
    float w0[100];
    // The inlier flags become weights, so points that RANSAC rejected count as 0 in the
    // refinement, which starts from RANSAC's transform and updates it in place.
    for (int i = 0; i < 100; ++i)
        w0[i] = static_cast<float>(inliers[i]);
    CalcProjLevMar(result.features, moved, w0, &result.H);
    return result;
}

// The working lists are process-wide scratch: two contexts taking turns on one
// thread each get what they get alone.
TEST(SurfaceContext, TwoContextsTakingTurnsGetTheirLoneResults) {
    const cv::Mat a = SurfaceFixtures::valueNoise(1280, 720, 20, 1);
    const cv::Mat b = SurfaceFixtures::checkerboard(1280, 720, 48, 7, 3);
    // The last row adds slight perspective: at x = 1280 the divisor is 1 + 0.00002 * 1280 =
    // 1.0256, so an affine fit would not be enough.
    const cv::Matx33d warpA(1.02, 0.01, 8, -0.01, 0.99, -5, 0.00002, 0, 1);
    const cv::Matx33d warpB(0.98, -0.02, -6, 0.015, 1.01, 4, 0, -0.00003, 1);

    auto loneA = SurfaceFixtures::contextFor(1280, 720);
    auto loneB = SurfaceFixtures::contextFor(1280, 720);
    const FrameResult aloneA = runTracker(*loneA, a, warpA);
    const FrameResult aloneB = runTracker(*loneB, b, warpB);
    // Without this floor, two failed passes could agree with each other and the comparison would
    // prove little.
    ASSERT_GT(aloneA.inliers, 40);
    ASSERT_GT(aloneB.inliers, 40);

    auto ctxA = SurfaceFixtures::contextFor(1280, 720);
    auto ctxB = SurfaceFixtures::contextFor(1280, 720);
    FrameResult togetherA[3], togetherB[3];
    // The contexts alternate inside each round, so anything one leaves in the shared scratch lists
    // is there when the other runs. All three rounds are held to the first lone result, so state
    // left in a context by its own earlier passes must not change the outcome either.
    for (int i = 0; i < 3; ++i) {
        togetherA[i] = runTracker(*ctxA, a, warpA);
        togetherB[i] = runTracker(*ctxB, b, warpB);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, std::memcmp(&togetherA[i], &aloneA, sizeof aloneA));
        EXPECT_EQ(0, std::memcmp(&togetherB[i], &aloneB, sizeof aloneB));
    }
}

}  // namespace
