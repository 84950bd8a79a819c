/*
 * Checks target transfer, frame registration and their helper calculations on hand-written
 * geometry, with no image tracking involved. Scene poses a reference, a previous and a working
 * bundle inside one context; a test then overwrites homographies, features, counters or heights
 * and calls the function under test directly. Results are read back from the working bundle, the
 * context and the telemetry record. The state persists between calls, so cases that must not
 * affect each other build a new Scene. Expected values follow from simple geometry, such as a
 * circle of half the size meaning twice the camera height.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/FeatureAreas.h"
#include "orv/SurfaceTracker/FrameRegistration.h"
#include "orv/SurfaceTracker/Histories.h"
#include "orv/SurfaceTracker/PointTransforms.h"
#include "orv/SurfaceTracker/PoseSolver.h"
#include "orv/SurfaceTracker/TargetTransfer.h"

using namespace orv;

namespace {

// Focal length in pixels. At the usual height of 150, one pixel at the image centre spans 150 /
// 1000 = 0.15 height units on the floor.
constexpr float F = 1000.0f;

// Reference, previous and working bundles of a straight-down camera at
// height 150 with one target at the image centre.
struct Scene {
    // The context keeps the addresses of in and telem, and the bundle pointers point into the
    // context, so a Scene must stay where it was built. Both records are declared before ctx and
    // therefore outlive it.
    sRtdpInPrms1 in{};
    sTelem1 telem{};
    std::unique_ptr<OrvalisContext> ctx;
    sKltImgBundle *ref, *prev, *work;
    explicit Scene(float workFocal = F) {
        ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f);
        ctx->telemetry = &telem;
        ref = &ctx->bundles[1];
        prev = &ctx->bundles[2];
        work = &ctx->bundles[3];
        // SetCameraModelParams takes only the context, so each bundle has to become the working
        // bundle before it can be posed.
        for (sKltImgBundle* b : {ref, prev, work}) {
            ctx->workBundle = b;
            b->cameraHeight = 150.0f;
            SetCameraModelParams(*ctx);
        }
        ctx->workBundle = ref;
        sPos centre{640, 360, 1};
        // The target is set up on ref before ref is copied to prev, so both carry it. The working
        // bundle gets none here; tests that read its targets without a transfer copy them in
        // first.
        InitSingleTargetData(*ctx, &ref->pose, &centre, 150.0f, &ref->targets[0]);
        *prev = *ref;
        // Only the working bundle is posed again, so ref and prev keep F while work has the new
        // focal length, as after a zoom between frames.
        if (workFocal != F) {
            in.focalLen = workFocal;
            ctx->workBundle = work;
            SetCameraModelParams(*ctx);
        }
        // The posing steps above moved workBundle, so the final roles are bound last. ref is both
        // the reference and the registration bundle: a write through regBundle changes ref too.
        ctx->refBundle = ref;
        ctx->prevBundle = prev;
        ctx->workBundle = work;
        ctx->regBundle = ref;
        SetTrnsTo3x3Eye(&work->prjTrns);
        CameraHeightHistoryReset(*ctx, 150.0f);
        ResetValidityFifo(*ctx);
    }
};

// Row-major homography that scales by s and leaves (cx, cy) fixed. With s = 0.5 and cx = 640, x =
// 800 maps to 0.5 * 800 + 320 = 720, so its distance from the centre drops from 160 to 80.
sTrns scalingAbout(float s, float cx, float cy) { return sTrns{s, 0, cx * (1 - s), 0, s, cy * (1 - s), 0, 0, 1}; }

TEST(SurfaceTargetTransfer, HalfSizeCircleDoublesTheHeight) {
    Scene s;
    s.work->prjTrns = scalingAbout(0.5f, 640, 360);
    // The count of 30 is enough for the fit to set the height: half the radius at an unchanged
    // focal length gives 150 / 0.5 = 300.
    TransformTargets(*s.ctx, s.ref, s.work, 30, 0);
    EXPECT_NEAR(s.work->effRadius, 0.5f * s.ref->effRadius, 1e-3f);
    EXPECT_NEAR(s.work->cameraHeight, 300.0f, 0.05f);
    EXPECT_NEAR(s.work->pose.cameraHeight, 300.0f, 0.05f);
    EXPECT_NEAR(s.work->targets[0].range, 300.0f, 0.05f);
    EXPECT_NEAR(s.work->circleAxisRatio, 1.0f, 1e-4f);
    EXPECT_EQ(s.work->targets[0].active, 1);
    // The grid of the telemetry is rendered at the new height: a quarter of
    // the original spacing's half.
    EXPECT_NEAR(s.telem.grid[5].x - s.telem.grid[4].x, 0.5f * (s.ref->targets[0].grid[5].x - 640.0f), 0.01f);
}

TEST(SurfaceTargetTransfer, UnreliableFitsKeepThePreviousHeight) {
    {
        Scene s;
        s.prev->cameraHeight = 140.0f;
        s.work->prjTrns = scalingAbout(0.5f, 640, 360);
        // With a count of 20 outside stable mode the zoom is ignored. The height must equal the
        // previous 140 exactly, which is why the check is not a tolerance.
        TransformTargets(*s.ctx, s.ref, s.work, 20, 0);
        EXPECT_EQ(s.work->cameraHeight, 140.0f);
    }
    {
        // Same zoom in stable mode: the stable inliers decide.
        Scene s;
        s.prev->cameraHeight = 140.0f;
        s.work->stableInlierCount = 31;
        s.work->prjTrns = scalingAbout(0.5f, 640, 360);
        TransformTargets(*s.ctx, s.ref, s.work, 5, 1);
        EXPECT_NEAR(s.work->cameraHeight, 300.0f, 0.05f);
    }
    {
        // The working focal length is 2000 against 1000 before. The height is kept, and the
        // previous radius is rescaled by the focal ratio: 50 * 2000 / 1000 = 100.
        Scene s(2 * F);
        s.prev->cameraHeight = 140.0f;
        s.prev->effRadius = 50.0f;
        TransformTargets(*s.ctx, s.ref, s.work, 10, 1);
        EXPECT_EQ(s.work->cameraHeight, 140.0f);
        EXPECT_EQ(s.work->effRadius, 100.0f);
    }
}

TEST(SurfaceTargetTransfer, FailureConditions) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
        // Expected return value of MoreConds4Failure, which is true for a frame that passes and
        // false for one that fails.
        bool ok;
    };
    // These helpers return the change to run later, so the inner lambdas capture their parameters
    // by value; the parameters are gone by the time a case runs.
    auto squeeze = [](float r) { return [r](Scene& s) { s.work->circleAxisRatio = r; }; };
    auto height = [](float r) { return [r](Scene& s) { s.prev->cameraHeight = r * s.work->cameraHeight; }; };
    // Puts n features 160 pixels right of the image centre and the rest 180 pixels away; the first
    // group are the supporting ones in the case names. All validity bits are set, so the
    // low-validity condition cannot decide these cases.
    auto support = [](int n, int sinceRegistration) {
        return [n, sinceRegistration](Scene& s) {
            s.in.modeWord = ContextConstants::MODE_BUTTERFLY;
            s.work->frameIndex = 100;
            s.ctx->regBundle->frameIndex = 100 - sinceRegistration;
            s.ctx->registrationFrame = 100 - sinceRegistration;
            for (int i = 0; i < 100; ++i) {
                s.work->features[i] = sPos{640.0f + (i < n ? 160.0f : 180.0f), 360.0f, 1};
                s.work->birthFrame[i] = 90;
                s.ctx->validityFifo[i] = 0xffffffffu;
            }
            RecountValidity(*s.ctx);
        };
    };
    // Gives the first slots a history of count set bits and the others a full 32. For count 4 the
    // word is (1 << 4) - 1 = 15. The histories are written directly, so RecountValidity must run
    // afterwards.
    auto lowValidity = [](int slots, int count, int since) {
        return [slots, count, since](Scene& s) {
            s.work->frameIndex = 100;
            s.ctx->registrationFrame = 100 - since;
            for (int i = 0; i < 100; ++i)
                s.ctx->validityFifo[i] = i < slots ? (1u << count) - 1 : 0xffffffffu;
            RecountValidity(*s.ctx);
        };
    };
    const Case cases[] = {
        {"clean", [](Scene&) {}, true},
        {"axis ratio 3.5", squeeze(3.5f), false},
        {"axis ratio 3", squeeze(3.0f), true},
        {"axis ratio 0.33", squeeze(0.33f), false},
        {"axis ratio 0.34", squeeze(0.34f), true},
        {"axis ratio 3.5, stable exemption",
         [&](Scene& s) {
             squeeze(3.5f)(s);
             s.work->stableInlierCount = s.prev->stableInlierCount = 31;
         },
         true},
        {"axis ratio 3.5, height jump exemption",
         [&](Scene& s) {
             squeeze(3.5f)(s);
             // The history says 300 while the working height is 150; with such a jump the squeezed
             // circle is accepted.
             CameraHeightHistorySet(*s.ctx, 300.0f);
         },
         true},
        {"height ratio 1.16", height(1.16f), false},
        {"height ratio 1.14", height(1.14f), true},
        {"height ratio 0.869", height(0.869f), false},
        {"height ratio 0.87", height(0.87f), true},
        {"91 slots at count 4, 11 frames", lowValidity(91, 4, 11), false},
        {"90 slots at count 4, 11 frames", lowValidity(90, 4, 11), true},
        {"91 slots at count 4, 10 frames", lowValidity(91, 4, 10), true},
        {"94 slots at count 8, 11 frames", lowValidity(94, 8, 11), false},
        {"butterfly, 10 supporting", support(10, 20), true},
        {"butterfly, 9 supporting, early", support(9, 10), true},
        {"butterfly, 9 supporting, late", support(9, 11), false},
    };
    for (const Case& c : cases) {
        Scene s;
        // The baseline must be in place before change runs: height(1.16f) multiplies the working
        // height, giving a previous height of 174 against 150.
        s.work->cameraHeight = s.prev->cameraHeight = 150.0f;
        s.work->circleAxisRatio = 1.0f;
        s.work->targets[0] = s.ref->targets[0];
        s.prev->targets[0] = s.ref->targets[0];
        c.change(s);
        EXPECT_EQ(MoreConds4Failure(*s.ctx, s.work), c.ok) << c.name;
    }
}

TEST(SurfaceTargetTransfer, VelocitiesAndBigErrors) {
    Scene s;
    sTarget a{}, b{};
    a.grid[4] = sPos{110, 300, 1};
    b.grid[4] = sPos{100, 300, 1};
    // Velocity is the movement of grid point 4 divided by the last argument, (110 - 100) / 2 = 5,
    // and is stored in the second target.
    EXPECT_EQ(UpdateTargetVelocity(*s.ctx, &a, &b, 2.0f), 0.0f);
    EXPECT_EQ(b.velocity[0], 5.0f);
    EXPECT_EQ(b.velocity[1], 0.0f);
    // The mean runs over four slots that start at zero, so three entries of 8 give 24 / 4 = 6. The
    // fourth entry raises it to 8 and wraps the index to 0.
    for (int i = 0; i < 3; ++i) {
        sPos v{8, 0, 1};
        UpdateMainTargetMeanVelocity(*s.ctx, &v);
    }
    EXPECT_EQ(s.ctx->meanVelocityX, 6.0f);
    EXPECT_EQ(s.ctx->velocityIndex, 3);
    a.grid[4].x = 120;
    EXPECT_EQ(UpdateTargetVelocity(*s.ctx, &a, &b, 1.0f), 0.0f);  // mean 6: not fast yet
    sPos v{8, 0, 1};
    UpdateMainTargetMeanVelocity(*s.ctx, &v);
    EXPECT_EQ(s.ctx->velocityIndex, 0);
    a.grid[4].x = 120;
    EXPECT_EQ(UpdateTargetVelocity(*s.ctx, &a, &b, 1.0f), 1.0f);
    b.grid[4].y = 800;  // below the frame
    EXPECT_EQ(UpdateTargetVelocity(*s.ctx, &a, &b, 1.0f), 0.0f);

    s.ref->frameIndex = 50;
    // 51 is the smallest feature count that gets errors counted here; with 50 the result is 0
    // although the same feature is still displaced.
    s.work->featureCount = 51;
    for (int i = 0; i < 100; ++i) {
        s.ref->features[i] = sPos{100.0f + 10 * i, 200, 1};
        s.work->features[i] = s.ref->features[i];
        s.work->birthFrame[i] = 10;
    }
    // Feature 3 moves 6 pixels and counts, feature 4 moves 4 and does not. Feature 5 also moves 6,
    // but it was born in frame 50, the reference's own frame, so it is left out.
    s.work->features[3].x += 6;
    s.work->features[4].x += 4;
    s.work->features[5].x += 6;
    s.work->birthFrame[5] = 50;
    CalcNumOfBigErrorFeatures(*s.ctx);
    EXPECT_EQ(s.ctx->bigErrorCount, 1);
    s.work->featureCount = 50;
    CalcNumOfBigErrorFeatures(*s.ctx);
    EXPECT_EQ(s.ctx->bigErrorCount, 0);
}

// Working features of a known homography of the reference (plus outliers).
void trackedThrough(Scene& s, const sTrns& H, int validCount) {
    for (int i = 0; i < 100; ++i) {
        // A 10 by 10 lattice from (260, 160) to (980, 565), inside the 1280 by 720 frame.
        s.ref->features[i] = sPos{260.0f + 80.0f * (i % 10), 160.0f + 45.0f * (i / 10), i < validCount ? 1 : 0};
        TransformPointPrj(&s.ref->features[i], &H, &s.work->features[i]);
        s.work->features[i].valid = s.ref->features[i].valid;
        s.ctx->predictedByPrev[i] = s.work->features[i];
        // The shift gives the previous-frame prediction a known error of 1.5 pixels, which the
        // identity test expects back as its mean error.
        s.ctx->predictedByPrev[i].x += 1.5f;
    }
}

// The working grid's corners moved 20 pixels right: the solved pose, not the
// starting one, is stored and reprojects the registration grid's floor
// points onto the moved corners.
TEST(SurfaceTargetTransfer, GridPoseStoresTheSolvedPose) {
    Scene s;
    s.work->targets[0] = s.ref->targets[0];
    for (sPos& corner : s.work->targets[0].grid)
        corner.x += 20.0f;
    SyntAnglesBecauseGyroIsBad(*s.ctx);
    baframeData1 solved;
    BuildSlamMatricesEuler(s.work->syntPose, &solved);
    // The solved pose holds three angles followed by three values that start at zero. Comparing
    // against this start catches a solver that stores its input unchanged.
    const float start[6] = {s.work->pose.angleX, s.work->pose.angleY, s.work->pose.angleZ, 0.0f, 0.0f, 0.0f};
    float moved = 0.0f;
    for (int i = 0; i < 6; ++i)
        moved += std::fabs(s.work->syntPose[i] - start[i]);
    EXPECT_GT(moved, 1e-3f);
    for (const int k : {0, 2, 6, 8}) {
        sPos n;
        TranslateCoordsPxlsToRads(*s.ctx, &s.ref->targets[0].grid[k], &n, s.ref->pose.focalLen, 1);
        RotAndNormCoords(&n, s.ref->pose.rotXYInv, &n, 1);
        // The rotated ray has depth 1, so scaling it by the height puts the point on the floor
        // plane. A 20 pixel shift there corresponds to 20 * 150 / 1000 = 3 height units.
        const float h = s.ref->cameraHeight;
        sPos3D floor{n.x * h, n.y * h, h, 1};
        sPos seen;
        project3Dto2D(*s.ctx, &floor, &seen, solved.camMat, s.work->pose.focalLen, ePxls);
        EXPECT_NEAR(seen.x, s.work->targets[0].grid[k].x, 0.5f) << k;
        EXPECT_NEAR(seen.y, s.work->targets[0].grid[k].y, 0.5f) << k;
    }
}

TEST(SurfaceFrameRegistration, IdenticalFramesRegisterAsIdentity) {
    Scene s;
    sTrns eye;
    SetTrnsTo3x3Eye(&eye);
    trackedThrough(s, eye, 100);
    s.work->features[10].valid = 0;
    float err = 0.0f;
    EXPECT_TRUE(UpdCameraHeight(*s.ctx, s.ref, s.work, &s.work->inlierCount, &err, 0));
    EXPECT_EQ(s.work->inlierCount, 99);
    EXPECT_EQ(s.work->inlierFlags[10], 0);
    EXPECT_NEAR(s.work->prjTrns.m0, 1.0f, 1e-5f);
    EXPECT_NEAR(s.work->prjTrns.m2, 0.0f, 1e-3f);
    EXPECT_NEAR(s.work->eagleEyeAffine.m0, 1.0f, 1e-5f);
    EXPECT_NEAR(s.work->eagleEyeAffine.m2, 0.0f, 1e-5f);
    EXPECT_NEAR(err, 1.5f, 1e-4f);
    EXPECT_NEAR(s.work->cameraHeight, 150.0f, 1e-2f);
    // One registration after the reset, an inlier's history holds a single set bit, the lowest;
    // the invalidated feature 10 has none.
    EXPECT_EQ(s.ctx->validityFifo[0], 1u);
    EXPECT_EQ(s.ctx->validityFifo[10], 0u);
    EXPECT_EQ(s.ctx->savedCameraHeight, s.work->cameraHeight);
    // The shifted circle is the main circle moved to the image centre: here in place.
    EXPECT_NEAR(s.telem.shiftedCircle[0].x, s.work->targets[0].circle[0].x, 1e-2f);
}

TEST(SurfaceFrameRegistration, FitsAHomographyWithOutliers) {
    Scene s;
    const sTrns H{1.02f, 0.01f, -8.0f, -0.015f, 0.99f, 5.0f, 1e-5f, -2e-5f, 1.0f};
    trackedThrough(s, H, 100);
    // Indices 0, 9, ..., 99 make 12 outliers, which leaves the 88 inliers expected below. The
    // comparison loop skips the same indices.
    for (int i = 0; i < 100; i += 9)
        s.work->features[i].x += 25.0f;
    float err = 0.0f;
    UpdCameraHeight(*s.ctx, s.ref, s.work, &s.work->inlierCount, &err, 0);
    EXPECT_EQ(s.work->inlierCount, 88);
    for (int i = 1; i < 100; ++i) {
        if (i % 9 == 0)
            continue;
        sPos q;
        TransformPointPrj(&s.ref->features[i], &s.work->prjTrns, &q);
        EXPECT_NEAR(q.x, s.work->features[i].x, 0.01f);
        EXPECT_NEAR(q.y, s.work->features[i].y, 0.01f);
        EXPECT_NEAR(s.ctx->predictedByCur[i].x, q.x, 1e-4f);
    }
}

TEST(SurfaceFrameRegistration, FourInliersOrFewerFail) {
    for (const int valid : {4, 5}) {
        Scene s;
        sTrns eye;
        SetTrnsTo3x3Eye(&eye);
        trackedThrough(s, eye, 100);
        // Spread the valid ones: the sample test wants large triangles.
        const int spread[] = {0, 9, 90, 99, 45};
        for (int i = 0; i < 100; ++i)
            s.ref->features[i].valid = s.work->features[i].valid = 0;
        for (int k = 0; k < valid; ++k)
            s.ref->features[spread[k]].valid = s.work->features[spread[k]].valid = 1;
        float err = 0.0f;
        const bool ok = UpdCameraHeight(*s.ctx, s.ref, s.work, &s.work->inlierCount, &err, 0);
        EXPECT_EQ(s.work->inlierCount, valid);
        EXPECT_EQ(ok, valid > 4);
    }
}

TEST(SurfaceFrameRegistration, StableWeightsNeedAgeAndAPreviousInlier) {
    Scene s;
    s.ctx->frameCounter = 20;
    for (int i = 0; i < 100; ++i) {
        s.work->inlierFlags[i] = i < 3 ? 1 : 0;
        s.prev->inlierFlags[i] = 1;
    }
    // At frame counter 20, a birth in frame 17 is old enough for double weight and one in frame 18
    // is not. Feature 2 has the age but was no inlier in the previous bundle, so it keeps weight
    // 1.
    s.work->birthFrame[0] = 17;
    s.work->birthFrame[1] = 18;
    s.work->birthFrame[2] = 17;
    s.prev->inlierFlags[2] = 0;
    float w[100];
    BuildWhightsForLevMar(*s.ctx, 1, w);
    EXPECT_EQ(w[0], 2.0f);
    EXPECT_EQ(w[1], 1.0f);
    EXPECT_EQ(w[2], 1.0f);
    EXPECT_EQ(w[3], 0.0f);
    EXPECT_EQ(s.work->stableInlierCount, 1);
    BuildWhightsForLevMar(*s.ctx, 0, w);
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(s.work->stableInlierCount, 0);
}

TEST(SurfaceFrameRegistration, UserRangeRatioAndFloorShift) {
    sRtdpInPrms1 in{};
    // The tilt is needed: looking straight down, n[1] would be zero and the division for v would
    // fail.
    auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, F, 150.0f, 0.6f);
    sEulerData* pose = &ctx->workBundle->pose;
    // Depth along the ray (0, v, 1) is −h ÷ (n·(0, v, 1)): pick v for twice the depth at the centre.
    const float* n = pose->floorPlane;
    const float v = (n[2] / 2.0f - n[2]) / n[1];
    const float ratio = CalcTrkrUserRangeRatio2(*ctx, 640, 360, 640, 360 + v * F, pose, F);
    EXPECT_NEAR(ratio, 2.0f, 1e-3f);

    // Equal start and end locations must leave valid points in place. The third point is invalid
    // and comes out at the image centre.
    sPos pts[3] = {{300, 500, 1}, {900, 650, 1}, {1, 1, 0}}, out[3];
    ShiftArrayLocation(*ctx, 500, 500, 500, 500, pts, pose, out, 3);
    EXPECT_NEAR(out[0].x, 300.0f, 1e-2f);
    EXPECT_NEAR(out[1].y, 650.0f, 1e-2f);
    EXPECT_NEAR(out[2].x, 640.0f, 1e-2f);
    EXPECT_NEAR(out[2].y, 360.0f, 1e-2f);
    ShiftArrayLocation(*ctx, 500, 500, 640, 360, pts, pose, out, 1);
    // The start location itself must land on the end location, here with input and output sharing
    // the same storage.
    sPos a{500, 500, 1};
    ShiftArrayLocation(*ctx, 500, 500, 640, 360, &a, pose, &a, 1);
    EXPECT_NEAR(a.x, 640.0f, 1e-2f);
    EXPECT_NEAR(a.y, 360.0f, 1e-2f);
}

TEST(SurfaceFrameRegistration, ClosestReferenceSearch) {
    Scene s;
    EXPECT_EQ(SearchForMatchingRef(*s.ctx), s.ctx->regBundle);
    s.work->frameIndex = 100;
    s.work->pose.angleX = 0.5f;
    for (int b : {4, 6, 8}) {
        s.ctx->bundles[b].refValid = 1;
        s.ctx->bundles[b].pose.angleX = 0.1f * static_cast<float>(b);
        // Frames 60, 70 and 80 are 40, 30 and 20 frames older than the working frame 100. Bundle 6
        // becomes the exact angle match below, yet the second search still returns the older
        // bundle 4.
        s.ctx->bundles[b].frameIndex = 40 + b * 5;
    }
    EXPECT_EQ(SearchForMatchingRef(*s.ctx), &s.ctx->bundles[4]);
    s.ctx->bundles[6].pose.angleX = 0.5f;
    EXPECT_EQ(SearchForMatchingRef(*s.ctx), &s.ctx->bundles[6]);
    // 70 frames back is too recent for the second search.
    EXPECT_EQ(SearchForMatchingRef2(*s.ctx), &s.ctx->bundles[4]);
}

TEST(SurfaceFrameRegistration, MeanErrorOfNoFeatureIsNotANumber) {
    sPos p[100] = {}, q[100] = {};
    // With no valid feature the mean has no terms and comes out as NaN. Any ordered comparison
    // with it is false, so callers cannot rely on a simple limit check.
    EXPECT_TRUE(std::isnan(CalcMeanPrjTransErr(p, q)));
}

}  // namespace
