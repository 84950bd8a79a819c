/*
 * Checks how each frame is prepared and where the reference features are expected in it.
 * UpdateBndlrPointers picks a working bundle from the bank, and UpdateParamsBeforeTracking carries
 * state over from the previous one. The predictors then map the reference bundle's features into
 * the working frame by rotation, by a zoom warp or by correlation, while CondForSoftReplace
 * decides whether the reference has to be replaced. Most tests set the context's bundle pointers
 * by hand, and the predictors read poses and images through them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "SurfaceFixtures.h"
#include "testing/allocation/AllocationCounter.h"
#include "orv/SurfaceTracker/CameraModel.h"
#include "orv/SurfaceTracker/FeaturePrediction.h"
#include "orv/SurfaceTracker/Histories.h"
#include "orv/SurfaceTracker/KltPyramid.h"
#include "orv/SurfaceTracker/PointTransforms.h"

using namespace orv;

namespace {

constexpr float F = 1000.0f;

// Lays the features out ten to a row, 90 pixels apart across and 40 down, from (200, 150). Every
// seventh one is invalid, so each predictor also has to carry the valid flag through.
void fillFeatures(sPos* features) {
    for (int i = 0; i < KltConstants::FEATURE_COUNT; ++i)
        features[i] = sPos{200.0f + 9.0f * (i % 10) * 10, 150.0f + 40.0f * (i / 10), i % 7 == 3 ? 0 : 1};
}

// Gives any bundle a pose, although SetCameraModelParams writes to the working bundle. The context
// must be the one created with this input struct, since the angles and focal length reach it
// through that struct.
void poseBundle(OrvalisContext& ctx, sRtdpInPrms1& in, sKltImgBundle* b, float ax, float ay, float az, float f) {
    in.angleX = ax;
    in.angleY = ay;
    in.angleZ = az;
    in.focalLen = f;
    sKltImgBundle* keep = ctx.workBundle;
    ctx.workBundle = b;
    SetCameraModelParams(ctx);
    // Without restoring the pointer, a later prediction would take the bundle just posed for the
    // working frame.
    ctx.workBundle = keep;
}

TEST(SurfacePrediction, BundleRotationChoosesTheOldestFreeBundle) {
    sRtdpInPrms1 in{};
    auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f);
    ctx->frameCounter = 1;
    // On the first frame there is no predecessor, so the working, previous and last tracked
    // pointers all land on bundle 0.
    UpdateBndlrPointers(*ctx);
    EXPECT_EQ(ctx->workBundle, &ctx->bundles[0]);
    EXPECT_EQ(ctx->prevBundle, ctx->workBundle);
    EXPECT_EQ(ctx->lastTrackedBundle, ctx->workBundle);
    EXPECT_EQ(ctx->workBundle->frameIndex, 1);

    // Bundles 0..3 are excluded; of the rest the unused (−1) one comes first,
    // then the smallest frame index.
    for (int b = 0; b < KltConstants::BANK_BUNDLES; ++b)
        ctx->bundles[b].frameIndex = 100 + b;
    // Frame 50 is older than the 100 to 116 of the rest, so bundle 9 is next.
    ctx->bundles[9].frameIndex = 50;
    ctx->regBundle = &ctx->bundles[2];
    ctx->refBundle = &ctx->bundles[3];
    ctx->lastTrackedBundle = &ctx->bundles[1];
    // The four pointers now hold bundles 0 to 3. Bundle 0 is the working one and becomes the
    // previous one, so its image must survive the choice.
    ctx->workBundle = &ctx->bundles[0];
    ctx->frameCounter = 200;
    UpdateBndlrPointers(*ctx);
    EXPECT_EQ(ctx->prevBundle, &ctx->bundles[0]);
    EXPECT_EQ(ctx->workBundle, &ctx->bundles[9]);
    // An index of -1 marks a bundle that was never used and beats any real frame number.
    ctx->bundles[12].frameIndex = -1;
    UpdateBndlrPointers(*ctx);
    EXPECT_EQ(ctx->prevBundle, &ctx->bundles[9]);
    EXPECT_EQ(ctx->workBundle, &ctx->bundles[12]);

    // Every free bundle is a reference: the first one older than 15 frames.
    for (int b = 0; b < KltConstants::BANK_BUNDLES; ++b) {
        ctx->bundles[b].refValid = 1;
        ctx->bundles[b].frameIndex = 195;
    }
    // At frame 201 the other bundles are 6 frames old and this one is 21, so it alone passes the
    // limit of 15.
    ctx->bundles[11].frameIndex = 180;
    ctx->frameCounter = 201;
    UpdateBndlrPointers(*ctx);
    EXPECT_EQ(ctx->workBundle, &ctx->bundles[11]);
    // The bundle is about to be overwritten, so it stops counting as a reference.
    EXPECT_EQ(ctx->workBundle->refValid, 0);
}

TEST(SurfacePrediction, OrdinaryPredictionRotatesOrClampsToTwentyPixels) {
    sRtdpInPrms1 in{};
    auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f);
    sKltImgBundle* r = &ctx->bundles[1];
    sKltImgBundle* p = &ctx->bundles[2];
    sKltImgBundle* w = &ctx->bundles[3];
    ctx->refBundle = r;
    ctx->prevBundle = p;
    ctx->workBundle = w;
    fillFeatures(r->features);
    r->features[0] = sPos{636, 360, 1};  // predicted at the image centre
    SetTrnsTo3x3Eye(&p->prjTrns);
    // The previous bundle's transform maps reference points into the previous frame; here it moves
    // them 4 pixels to the right, which also brings feature 0 from 636 to the centre at 640.
    p->prjTrns.m2 = 4.0f;
    poseBundle(*ctx, in, p, 0.1f, 0.0f, 0.0f, F);
    // With equal poses the rotation between the frames is the identity, so the prediction equals
    // the position in the previous frame.
    poseBundle(*ctx, in, w, 0.1f, 0.0f, 0.0f, F);
    sPos out[100];
    UpdateFeatureListPred(*ctx, out);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(out[i].valid, r->features[i].valid);
        if (r->features[i].valid) {
            EXPECT_NEAR(out[i].x, ctx->predictedByPrev[i].x, 1e-3f);
            EXPECT_NEAR(out[i].y, ctx->predictedByPrev[i].y, 1e-3f);
            EXPECT_NEAR(ctx->predictedByPrev[i].x, r->features[i].x + 4.0f, 1e-4f);
        }
    }
    // A small turn moves every point by the rotation.
    poseBundle(*ctx, in, w, 0.1f, 0.01f, 0.0f, F);
    UpdateFeatureListPred(*ctx, out);
    sPos c{640, 360, 1}, moved;
    sTrns eye;
    SetTrnsTo3x3Eye(&eye);
    // Works out the expected motion of the image centre from the rotation alone, with an identity
    // transform. Feature 0 sits at the centre in the previous frame, so it must move by the same
    // amount.
    TransformArrayRotAff(*ctx, &c, &p->pose, &eye, &w->pose, 1, &moved);
    ASSERT_LT(std::fabs(moved.x - c.x), 20.0f);
    EXPECT_NEAR(out[0].x - ctx->predictedByPrev[0].x, moved.x - c.x, 1e-2f);
    EXPECT_NEAR(out[0].y - ctx->predictedByPrev[0].y, moved.y - c.y, 1e-2f);
    // A turn of 0.035 rad moves the centre by about 35 pixels: a clamped shift.
    poseBundle(*ctx, in, w, 0.1f, 0.035f, 0.0f, F);
    TransformArrayRotAff(*ctx, &c, &p->pose, &eye, &w->pose, 1, &moved);
    ASSERT_GT(std::fabs(moved.x - c.x), 30.0f);
    UpdateFeatureListPred(*ctx, out);
    // Past 20 pixels the exact rotation is dropped: all valid features get one common shift, the
    // centre's motion limited to ±20 on each axis separately.
    const float sx = moved.x > c.x ? 20.0f : -20.0f;
    const float sy = std::fmax(-20.0f, std::fmin(20.0f, moved.y - c.y));
    for (int i = 0; i < 100; ++i) {
        if (r->features[i].valid) {
            EXPECT_FLOAT_EQ(out[i].x, ctx->predictedByPrev[i].x + sx);
            EXPECT_FLOAT_EQ(out[i].y, ctx->predictedByPrev[i].y + sy);
        } else {
            EXPECT_EQ(out[i].valid, 0);
            // Invalid features are zeroed and not shifted, so a stale position cannot leak into
            // the output.
            EXPECT_EQ(out[i].x, 0.0f);
        }
    }
}

// A zoom by a focal ratio of 2 magnifies the reference about the image centre,
// as OpenCV's own warp by the same scaling does.
TEST(SurfacePrediction, ZoomInWarpsTheReferenceAboutTheCentre) {
    sRtdpInPrms1 in{};
    auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f);
    sKltImgBundle* r = &ctx->bundles[1];
    sKltImgBundle* w = &ctx->bundles[2];
    ctx->refBundle = r;
    ctx->workBundle = w;
    const cv::Mat frame = SurfaceFixtures::valueNoise(1280, 720, 16, 7);
    // The reference alone gets an image, because zooming in warps the reference and leaves the
    // working frame as it is.
    BuildPyramid(*ctx, frame.data, r);
    fillFeatures(r->features);
    poseBundle(*ctx, in, r, 0, 0, 0, F);
    poseBundle(*ctx, in, w, 0, 0, 0, 2 * F);
    sPos out[100];
    // The warp writes into the 17th bundle's own image: no second image is held.
    const std::int64_t held = QuorTesting::peakHeapOf([&] { SetFeatureRefInDstZoomIn(*ctx, out); });
    sKltImgBundle* x = ctx->warpBundle;
    // The peak heap use during the call must stay below a quarter of one level 0 float image,
    // which a temporary copy of the image would exceed.
    EXPECT_LT(held, static_cast<std::int64_t>(sizeof(float)) * x->img0.width * x->img0.height / 4);
    EXPECT_NEAR(x->prjTrns.m0, 2.0f, 1e-5f);
    sPos corner{740, 360, 1}, mapped;
    TransformPointPrj(&corner, &x->prjTrns, &mapped);
    // A point 100 pixels right of the centre ends up 200 pixels right of it: 640 + 2 · 100 = 840.
    EXPECT_NEAR(mapped.x, 840.0f, 1e-3f);
    EXPECT_NEAR(x->features[0].x, 640.0f + 2.0f * (r->features[0].x - 640.0f), 1e-3f);

    // Level 0 has a quarter of the frame's resolution, with its pixel x centred at 4x + 3.5 in the
    // frame, so the image centre 640 lies at 159.125. The matrix maps x to 2x - c0x, which leaves
    // c0x itself in place.
    const float c0x = (640 - 3.5f) * 0.25f, c0y = (360 - 3.5f) * 0.25f;
    const cv::Matx33d S(2, 0, -c0x, 0, 2, -c0y, 0, 0, 1);
    // Wraps the bundle's pixels without copying them, which requires rows stored without padding.
    const cv::Mat ref(r->img0.height, r->img0.width, CV_32FC1, r->img0.data);
    cv::Mat expected;
    cv::warpPerspective(ref, expected, cv::Mat(S), ref.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    const cv::Mat got(x->img0.height, x->img0.width, CV_32FC1, x->img0.data);
    // Leaves out a 4-pixel margin, where the two warps may treat the border differently.
    const cv::Rect inner(4, 4, ref.cols - 8, ref.rows - 8);
    EXPECT_LT(cv::norm(got(inner), expected(inner), cv::NORM_INF), 0.05);
    // The prediction carries the focal change as well.
    EXPECT_NEAR(out[0].x, 640.0f + 2.0f * (r->features[0].x - 640.0f), 1e-3f);
}

TEST(SurfacePrediction, ZoomOutPredictsInTheRescaledWorkingImage) {
    sRtdpInPrms1 in{};
    auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f);
    sKltImgBundle* r = &ctx->bundles[1];
    sKltImgBundle* w = &ctx->bundles[2];
    ctx->refBundle = r;
    ctx->workBundle = w;
    const cv::Mat frame = SurfaceFixtures::valueNoise(1280, 720, 16, 7);
    // Here the working frame gets the image, the reverse of zooming in: it is the one that gets
    // rescaled.
    BuildPyramid(*ctx, frame.data, w);
    fillFeatures(r->features);
    poseBundle(*ctx, in, r, 0, 0, 0, F);
    poseBundle(*ctx, in, w, 0, 0, 0, 0.5f * F);
    sPos out[100];
    SetFeatureRefInDstZoomOut(*ctx, out);
    // The working focal length is half the reference's, so enlarging the working image by 2 brings
    // both to the same scale. The features therefore stay at their reference coordinates, as the
    // loop checks.
    EXPECT_NEAR(ctx->warpBundle->prjTrns.m0, 2.0f, 1e-5f);
    for (int i = 0; i < 100; ++i) {
        if (r->features[i].valid) {
            EXPECT_NEAR(out[i].x, r->features[i].x, 1e-3f);
        }
    }
}

// The working frame is the reference moved by 12 pixels with the same
// attitude: the recovery prediction finds the shift by correlation.
TEST(SurfacePrediction, RecoveryPredictionFindsTheResidualShift) {
    sRtdpInPrms1 in{};
    auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f);
    sKltImgBundle* r = &ctx->bundles[1];
    sKltImgBundle* w = &ctx->bundles[2];
    ctx->refBundle = r;
    ctx->workBundle = w;
    const cv::Mat frame = SurfaceFixtures::valueNoise(1280, 720, 24, 11);
    // The content moves 12 pixels right and 8 down, which is 3 and 2 whole pixels at the quarter
    // resolution of level 0.
    const cv::Mat shifted = SurfaceFixtures::warped(frame, cv::Matx33d(1, 0, 12, 0, 1, 8, 0, 0, 1));
    BuildPyramid(*ctx, frame.data, r);
    BuildPyramid(*ctx, shifted.data, w);
    fillFeatures(r->features);
    poseBundle(*ctx, in, r, 0, 0, 0, F);
    // Equal poses predict no motion, so the whole shift has to come from the images.
    poseBundle(*ctx, in, w, 0, 0, 0, F);
    sPos out[100];
    SetFeatureListPred(*ctx, out);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(out[i].valid, r->features[i].valid);
        if (r->features[i].valid) {
            EXPECT_NEAR(out[i].x - r->features[i].x, 12.0f, 0.5f);
            EXPECT_NEAR(out[i].y - r->features[i].y, 8.0f, 0.5f);
        }
    }
}

TEST(SurfacePrediction, SoftReplacementConditions) {
    // Each case changes one thing, or one combination, in a state that needs no replacement, and
    // says whether the reference must then be replaced.
    struct Case {
        const char* name;
        std::function<void(OrvalisContext&, sRtdpInPrms1&)> change;
        bool replace;
    };
    // Several cases come in pairs around a limit: a focal length of 1011 against 1000 replaces and
    // 1009 does not, and an angle of 0.09 does while 0.08 does not.
    const Case cases[] = {
        {"all clear", [](OrvalisContext&, sRtdpInPrms1&) {}, false},
        {"few features", [](OrvalisContext& c, sRtdpInPrms1&) { c.workBundle->featureCount = 29; }, true},
        {"few inliers", [](OrvalisContext& c, sRtdpInPrms1&) { c.workBundle->inlierCount = 29; }, true},
        {"zoom", [](OrvalisContext& c, sRtdpInPrms1&) { c.workBundle->pose.focalLen = 1011.0f; }, true},
        {"zoom inside", [](OrvalisContext& c, sRtdpInPrms1&) { c.workBundle->pose.focalLen = 1009.0f; }, false},
        {"features dropped", [](OrvalisContext& c, sRtdpInPrms1&) { c.prevBundle->featureCount = 121; }, true},
        {"angle", [](OrvalisContext& c, sRtdpInPrms1&) { c.workBundle->pose.angleZ = 0.09f; }, true},
        {"angle inside", [](OrvalisContext& c, sRtdpInPrms1&) { c.workBundle->pose.angleX = 0.08f; }, false},
        {"anchor moved", [](OrvalisContext& c, sRtdpInPrms1&) { c.workBundle->targets[0].grid[4].x += 51; }, true},
        {"axis ratio", [](OrvalisContext& c, sRtdpInPrms1&) { c.workBundle->circleAxisRatio = 1.11f; }, true},
        {"old", [](OrvalisContext& c, sRtdpInPrms1&) { c.frameCounter = 151; }, true},
        {"old, slam bits",
         [](OrvalisContext& c, sRtdpInPrms1& in) {
             // The reference is 100 frames old here, far past the 51 that is enough in the case
             // above, yet this mode bit keeps it.
             c.frameCounter = 200;
             in.modeWord = 1u << 7;
         },
         false},
        {"unstable after 11",
         [](OrvalisContext& c, sRtdpInPrms1&) {
             // The reference dates from frame 100, so its age is 11. The same 39 stable inliers
             // are tolerated at age 10 in the next case.
             c.frameCounter = 111;
             c.workBundle->stableInlierCount = 39;
         },
         true},
        {"unstable before 11",
         [](OrvalisContext& c, sRtdpInPrms1&) {
             c.frameCounter = 110;
             c.workBundle->stableInlierCount = 39;
         },
         false},
        {"fast and thin",
         [](OrvalisContext& c, sRtdpInPrms1&) {
             c.frameCounter = 120;
             c.gyroSpeed[c.gyroIndex] = 0.9f;
             // 74 features are far more than the 29 that force a replacement on their own; here
             // they come together with a fast turn and an age of 20.
             c.workBundle->featureCount = 74;
         },
         true},
        {"still, range changed",
         [](OrvalisContext& c, sRtdpInPrms1&) {
             c.frameCounter = 120;
             c.deviceStill = 1;
             c.workBundle->targets[0].range = 170.0f;
         },
         true},
        {"still, anchor 21 px",
         [](OrvalisContext& c, sRtdpInPrms1&) {
             // A still device lowers the tolerance for anchor movement: 21 pixels are enough here,
             // but not in the moving case below.
             c.frameCounter = 120;
             c.deviceStill = 1;
             c.workBundle->targets[0].grid[4].y += 21;
         },
         true},
        {"moving, anchor 21 px",
         [](OrvalisContext& c, sRtdpInPrms1&) {
             c.frameCounter = 120;
             c.workBundle->targets[0].grid[4].y += 21;
         },
         false},
    };
    for (const Case& c : cases) {
        // A fresh input and context for each case keep one change from reaching the next.
        sRtdpInPrms1 in{};
        auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f);
        sKltImgBundle* bundles[3] = {&ctx->bundles[1], &ctx->bundles[2], &ctx->bundles[3]};
        for (sKltImgBundle* b : bundles) {
            b->featureCount = 90;
            b->inlierCount = 90;
            b->stableInlierCount = 90;
            b->circleAxisRatio = 1.0f;
            b->pose.focalLen = F;
            b->targets[0].grid[4] = sPos{640, 360, 1};
            b->targets[0].range = 150.0f;
        }
        ctx->refBundle = bundles[0];
        ctx->prevBundle = bundles[1];
        ctx->workBundle = bundles[2];
        ctx->refBundle->frameIndex = 100;
        // Puts the reference at an age of 5 frames, below the age limits the cases probe.
        ctx->frameCounter = 105;
        // Has to come after the baseline values, which would otherwise overwrite the change.
        c.change(*ctx, in);
        EXPECT_EQ(CondForSoftReplace(*ctx), c.replace) << c.name;
    }
}

TEST(SurfacePrediction, PreparationCarriesTargetsAndResetsTheFrame) {
    sRtdpInPrms1 in{};
    auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f);
    ctx->frameCounter = 3;
    UpdateParamsBeforeTracking(*ctx);
    sKltImgBundle* first = ctx->workBundle;
    // These values go into the first frame's bundle, and the second call must copy them into the
    // new working bundle.
    first->targets[2].active = 1;
    first->targets[2].range = 170.0f;
    first->birthFrame[5] = 2;
    ctx->trackState = 1;
    ctx->heldCameraHeight = 120.0f;
    ctx->frameCounter = 4;
    UpdateParamsBeforeTracking(*ctx);
    sKltImgBundle* w = ctx->workBundle;
    EXPECT_NE(w, first);
    EXPECT_EQ(ctx->prevBundle, first);
    EXPECT_EQ(ctx->trackStatePrev, 1);
    // The last state moves to trackStatePrev, and the current one goes back to 2 until the new
    // frame is tracked.
    EXPECT_EQ(ctx->trackState, 2);
    EXPECT_EQ(w->targets[2].active, 1);
    EXPECT_EQ(w->targets[2].range, 170.0f);
    EXPECT_EQ(w->targets[2].userRangeRatio, 1.0f);
    EXPECT_EQ(w->birthFrame[5], 2);
    // The height comes from heldCameraHeight and not from the 150 the context was posed with, and
    // it goes to both the bundle and its pose.
    EXPECT_EQ(w->cameraHeight, 120.0f);
    EXPECT_EQ(w->pose.cameraHeight, 120.0f);
    EXPECT_EQ(w->regState, 2);
    EXPECT_EQ(w->eagleEyeAffine.m0, 1.0f);
}

}  // namespace
