/*
 * Tests the judgement of tracking quality, the choice of reference frames and the per-frame
 * driver. The first group places a context in a known pose and sets single fields, so that one
 * rule at a time decides the outcome; values just on and just past a limit pin where it lies. The
 * driver tests instead pass whole images to TrackFrame, where the context carries frame size,
 * counters and recovery state from one call to the next. The order of the frames is thus part of
 * those tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/FeatureAreas.h"
#include "orv/SurfaceTracker/FrameDriver.h"
#include "orv/SurfaceTracker/Histories.h"
#include "orv/SurfaceTracker/Registration.h"
#include "orv/SurfaceTracker/TrackingQuality.h"

using namespace orv;

namespace {

// A tracked context with 640×360 pixels, focal length 500 and camera height 150. Member order
// matters: in must exist before the initialiser of ctx passes it on.
struct Posed {
    sRtdpInPrms1 in{};
    std::unique_ptr<OrvalisContext> ctx = SurfaceFixtures::posedContext(in, 640, 360, 500.0f, 150.0f);
    Posed() {
        // The previous and registration frames get bundles of their own, so a test can change one
        // without touching the working frame.
        ctx->prevBundle = &ctx->bundles[1];
        ctx->regBundle = &ctx->bundles[2];
        // The target's anchor, grid[4], starts at the frame centre, where no rule about leaving
        // the frame applies.
        ctx->workBundle->targets[0].grid[4] = sPos{320, 180, 1};
        ctx->lastUpdateOk = 1;
        // Eight equal grades give the quality ring a steady past. Ring positions in the tests
        // count from these eight.
        for (int i = 0; i < 8; ++i)
            SetImgQltyGr(*ctx, 100);
    }
};

TEST(SurfaceQuality, GradeRingWrapsAndFlagsADrop) {
    Posed p;
    for (int i = 0; i < 130; ++i)
        SetImgQltyGr(*p.ctx, 100);
    // After 138 grades in a ring of 128 the write position is 10.
    EXPECT_EQ(p.ctx->qualityIndex, (8 + 130) % 128);
    EXPECT_EQ(p.ctx->qualityFlag, 1);
    SetImgQltyGr(*p.ctx, 90);
    EXPECT_EQ(p.ctx->qualityFlag, 0);
    EXPECT_EQ(p.ctx->qualityMin, 90);
    // An argument of 1 looks one entry behind the newest, past the 90 to the last 100.
    EXPECT_EQ(GetImgQltyGr(*p.ctx, 1), 100.0f);
}

TEST(SurfaceQuality, LowQualityStatusByCase) {
    // The axis ratio gives 0 at 1.06, 1 at 1.10 and 5 at 1.16. Butterfly mode holds the worst case
    // down to 1, a lost track gives 1 even with a perfect ratio, and a found match clears the
    // status despite both.
    const struct {
        float ratio;
        bool butterfly;
        bool lost;
        bool matched;
        int status;
    } cases[] = {
        {1.06f, false, false, false, 0}, {1.10f, false, false, false, 1}, {1.16f, false, false, false, 5},
        {1.16f, true, false, false, 1},  {1.0f, false, true, false, 1},   {1.16f, false, true, true, 0},
    };
    for (const auto& c : cases) {
        Posed p;
        p.ctx->workBundle->circleAxisRatio = c.ratio;
        p.in.modeWord = c.butterfly ? ContextConstants::MODE_BUTTERFLY : 0;
        p.ctx->lastUpdateOk = c.lost ? 0 : 1;
        p.ctx->matchFound = c.matched ? 1 : 0;
        CalcLowQualityStatus(*p.ctx);
        EXPECT_EQ(p.ctx->lowQualityStatus, c.status) << c.ratio;
    }
    // An anchor off the frame while the camera moved 11 cm is bad.
    Posed p;
    // A ratio of 1 switches off the rule tested above, so the status can come only from the anchor
    // and the camera's movement.
    p.ctx->workBundle->circleAxisRatio = 1.0f;
    p.ctx->workBundle->targets[0].grid[4].x = -5.0f;
    p.ctx->workBundle->cameraTranslation = sPos3D{11, 0, 0, 1};
    CalcLowQualityStatus(*p.ctx);
    EXPECT_EQ(p.ctx->lowQualityStatus, 5);
    // 6 cm is bad only while the device is still.
    for (const int still : {0, 1}) {
        p.ctx->deviceStill = still;
        p.ctx->workBundle->cameraTranslation = sPos3D{6, 0, 0, 1};
        CalcLowQualityStatus(*p.ctx);
        EXPECT_EQ(p.ctx->lowQualityStatus, still != 0 ? 5 : 0) << still;
    }
}

TEST(SurfaceQuality, OutFlagNeedsMoreThanFourInTen) {
    Posed p;
    auto push = [&](int status) {
        p.ctx->lowQualityStatus = status;
        // The status has to enter the history before the flag is computed, as the flag is drawn
        // from the history.
        LowQualityFlagHistorySet(*p.ctx);
        CalcTrkLowQualityOutFlag(*p.ctx);
    };
    for (int i = 0; i < 4; ++i)
        push(1);
    EXPECT_EQ(p.ctx->lowQualityOut, 0);
    // The fifth 1 raises the sum to 5, the first value above the limit of 4.
    push(1);
    EXPECT_EQ(p.ctx->lowQualityOut, 1);
    for (int i = 0; i < 6; ++i)
        push(0);
    EXPECT_EQ(p.ctx->lowQualityOut, 0);  // the ten-frame sum fell to 4
    // Statuses are summed, not counted. The last ten now hold three ones, six zeros and this 5,
    // which makes 8; a count of bad frames would be 4 and leave the flag off.
    push(5);
    EXPECT_EQ(p.ctx->lowQualityOut, 1);
}

// A zoom ends when the focal length has held for seven frames; it restarts
// the area when the height drifted by more than 10 %.
TEST(SurfaceQuality, ZoomEndsAfterSevenSteadyFrames) {
    for (const float drift : {0.10f, 0.105f}) {
        Posed p;
        p.ctx->frameCounter = 20;
        GyroHistoryReset(*p.ctx);
        CameraHeightHistoryReset(*p.ctx, 150.0f);
        p.ctx->trackState = 1;
        // The jump from 500 to 550 starts the zoom. The focal length and height from before it are
        // kept for the comparison at its end.
        p.in.focalLen = 550.0f;
        GyroHistorySet(*p.ctx);
        HandleZoomTrkFail(*p.ctx, &p.in);
        EXPECT_EQ(p.ctx->zoomActive, 1);
        EXPECT_EQ(p.ctx->zoomStartFocal, 500.0f);
        EXPECT_EQ(p.ctx->zoomStartHeight, 150.0f);
        // Against the start height of 150 this gives 165 or 165.75, on the limit and just past it.
        p.ctx->prevBundle->cameraHeight = 150.0f * (1 + drift);
        int steady = 0;
        // The bound of 20 ends the loop even if the zoom never does, and the expectation on steady
        // then fails.
        while (p.ctx->zoomActive != 0 && steady < 20) {
            GyroHistorySet(*p.ctx);
            HandleZoomTrkFail(*p.ctx, &p.in);
            ++steady;
        }
        EXPECT_EQ(steady, 7);
        EXPECT_EQ(p.in.initWord, drift > 0.1f ? 0 : 0);
        // A drift of exactly 10 % keeps the area; the reset is requested for 10.5 % alone.
        EXPECT_EQ((p.in.modeWord & ContextConstants::MODE_RESET_TARGETS) != 0, drift > 0.1f) << drift;
    }
    // A focal length that changes every third frame never settles.
    Posed p;
    GyroHistoryReset(*p.ctx);
    // The focal length holds for three frames at most, short of the seven needed, so the count has
    // to start over at each change.
    for (int i = 0; i < 30; ++i) {
        p.in.focalLen = 500.0f + static_cast<float>(i / 3);
        GyroHistorySet(*p.ctx);
        HandleZoomTrkFail(*p.ctx, &p.in);
    }
    EXPECT_EQ(p.ctx->zoomActive, 1);
}

TEST(SurfaceQuality, CameraTranslationIsTheFloorPointUnderTheCamera) {
    Posed p;
    p.ctx->savedCameraHeight = 150.0f;
    p.ctx->workBundle->targets[0].grid[4] = sPos{420, 180, 1};
    SetCameraSixdofTranslation(*p.ctx);
    // A reference into the bundle, so t shows the new value after each later call; unturned below
    // is a copy and keeps the first one.
    const sPos3D& t = p.ctx->workBundle->cameraTranslation;
    // The anchor lies 100 pixels right of the centre, which at height 150 and focal length 500 is
    // 100 · 150 / 500 = 30 on the floor. The camera is therefore at -30 as seen from the anchor.
    EXPECT_NEAR(t.x, -150.0f * 100.0f / 500.0f, 1e-3f);
    EXPECT_NEAR(t.y, 0.0f, 1e-4f);
    EXPECT_NEAR(t.z, -150.0f, 1e-3f);
    // It is turned by the heading change since the registration frame alone.
    const sPos3D unturned = t;
    p.ctx->workBundle->pose.angleZ = 0.7f;
    p.ctx->regBundle->pose.angleZ = 0.7f;
    SetCameraSixdofTranslation(*p.ctx);
    EXPECT_NEAR(t.x, unturned.x, 1e-3f);
    EXPECT_NEAR(t.y, unturned.y, 1e-3f);
    // A heading change of a quarter turn moves the 30 from x to y. The sign is left open and the
    // height is unaffected.
    p.ctx->regBundle->pose.angleZ = 0.7f - std::numbers::pi_v<float> / 2;
    SetCameraSixdofTranslation(*p.ctx);
    EXPECT_NEAR(t.x, 0.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(t.y), std::fabs(unturned.x), 1e-3f);
    EXPECT_NEAR(t.z, unturned.z, 1e-3f);
}

TEST(SurfaceRegistration, KeyframeAgeHeightAndRecoveryCounts) {
    Posed p;
    OrvalisContext& c = *p.ctx;
    c.workBundle->frameIndex = 100;
    c.prevBundle->cameraHeight = 152.0f;
    c.regBundle->cameraHeight = 160.0f;
    // The registration bundle doubles as the reference, which is what the search falls back to
    // when no stored frame qualifies.
    c.refBundle = c.regBundle;
    // No valid reference: the registration bundle stays the candidate.
    EXPECT_EQ(RegistrationMatch(c), 0);
    EXPECT_EQ(c.matchCandidate, c.regBundle);
    sKltImgBundle* k = &c.bundles[5];
    k->refValid = 1;
    k->frameIndex = 70;
    k->cameraHeight = 160.0f;
    RegistrationMatch(c);
    EXPECT_EQ(c.matchCandidate, c.regBundle);  // 30 frames: too young
    // Frame 69 is 31 frames behind frame 100, the first age accepted.
    k->frameIndex = 69;
    RegistrationMatch(c);
    EXPECT_EQ(c.matchCandidate, k);
    // The heights differ by 8, which is 5 % of the stored 160; measured against 152 it would
    // already be 5.3 %.
    EXPECT_EQ(c.matchFound, 0);  // exactly 5 % is no height change

    // The stored frame 69 lies after 68, so it loses its standing as a reference.
    InvalidateRefFramesFromBndlr(c, 68);
    EXPECT_EQ(k->refValid, 0);

    // Relocation: 10 pixels stays, 10.5 moves the target.
    for (const float d : {10.0f, 10.5f}) {
        Posed q;
        q.ctx->workBundle->targets[0].active = 1;
        q.in.targets[0].state = 2;
        q.ctx->externalTargets[0] = sPos{320 + d, 180, 1};
        q.in.targets[0].pos2X = 320 + d;
        q.in.targets[0].pos2Y = 180;
        q.ctx->refBundle = q.ctx->workBundle;
        RelocateAndReplaceTrkrsLogic(*q.ctx, 0);
        EXPECT_NEAR(q.ctx->workBundle->targets[0].grid[4].x, d > 10 ? 320 + d : 320.0f, 1e-2f) << d;
    }
}

// The refreshed area keeps W's tracked inliers when its focal length is at
// least the reference's, and is selected afresh when the reference is closer.
TEST(SurfaceRegistration, AreaRefreshKeepsInliersUnlessTheReferenceIsCloser) {
    // The working frame has focal length 500. An equal or shorter reference keeps the inliers,
    // while 501 discards them.
    const struct {
        float refFocal;
        int kept;
    } cases[] = {{500.0f, 99}, {499.0f, 99}, {501.0f, 0}};
    for (const auto& c : cases) {
        Posed p;
        sKltImgBundle* w = p.ctx->workBundle;
        for (int i = 0; i < KltConstants::FEATURE_COUNT; ++i) {
            w->features[i] = sPos{100.0f + static_cast<float>(i), 100.0f, 1};
            // Slot 3 is tracked but no inlier, so it is the one feature lost when the others are
            // kept.
            w->inlierFlags[i] = i == 3 ? 0 : 1;
        }
        p.ctx->refBundle = &p.ctx->bundles[4];
        p.ctx->refBundle->pose.focalLen = c.refFocal;
        SoftReplaceInitArea(*p.ctx, w);
        // The picture is flat: nothing new is found.
        EXPECT_EQ(w->featureCount, c.kept) << c.refFocal;
        EXPECT_EQ(w->features[3].valid, 0) << c.refFocal;
        // In either case the refreshed frame takes over as the reference.
        EXPECT_EQ(p.ctx->refBundle, w);
    }
}

TEST(SurfaceDriver, WallAnglesShrinkingAndWallTest) {
    float x = 1, y = 1, z = 1;
    const float same[][3] = {{0.1f, -0.2f, 0.3f}, {1.2f, 0.4f, -2.0f}, {0, 0, 0}};
    // Angles relative to themselves must vanish, whatever their size.
    for (const auto& a : same) {
        EulerConvertorToWallMode2(a[0], a[1], a[2], a[0], a[1], a[2], &x, &y, &z);
        EXPECT_NEAR(x, 0.0f, 2e-3f);
        EXPECT_NEAR(y, 0.0f, 2e-3f);
        EXPECT_NEAR(z, 0.0f, 2e-3f);
    }
    // A relative pitch of a quarter turn, where float sines carry the pitch's sine past 1.
    const float quarterTurn[][6] = {{-0.401952028f, -1.97768462f, -2.97718334f, 0.0f, -0.372786283f, -2.54366446f},
                                    {2.71007657f, 0.31188035f, 2.81174827f, 0.0f, -1.04418087f, 1.8287698f}};
    for (const auto& a : quarterTurn) {
        EulerConvertorToWallMode2(a[0], a[1], a[2], a[3], a[4], a[5], &x, &y, &z);
        // An arcsine of a value past 1 would be NaN and spread from there. At a quarter turn of
        // pitch the other two angles are not uniquely determined, so they are required to be
        // finite and nothing more.
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(z)) << x << " " << z;
        EXPECT_NEAR(std::fabs(y), 1.5707964f, 1e-3f);
    }
    sRtdpInPrms1 in{};
    in.width = 1280;
    in.height = 720;
    in.focalLen = 1000;
    in.targets[2].pos2X = 300;
    // Lengths in pixels, the focal length included, are halved together, so viewing angles stay
    // the same. UnshrinkOutput doubles the anchors on the way back.
    ShrinkInPrms(&in);
    EXPECT_EQ(in.width, 640);
    EXPECT_EQ(in.height, 360);
    EXPECT_EQ(in.focalLen, 500.0f);
    EXPECT_EQ(in.targets[2].pos2X, 150.0f);
    sOutTelemetry out{};
    out.targetAnchors[1] = sTargetAnchor{10, 20, 1};
    UnshrinkOutput(&out);
    EXPECT_EQ(out.targetAnchors[1].x, 20.0f);
    in.angleX = 0.3f;
    EXPECT_FALSE(CalcWallMode(&in));
    in.angleX = 1.3f;
    EXPECT_TRUE(CalcWallMode(&in));
    // The centre lands on exactly -2.74f, beyond the double limit: a wall.
    in.angleX = 1.22085369f;
    // As a double, -2.74f is about -2.7400000095, slightly below -2.74. The result is a wall only
    // if the comparison is made in double; in float the two would be equal.
    EXPECT_TRUE(CalcWallMode(&in));
}

TEST(SurfaceDriver, SizeChangeReinitialisesAndCountsOn) {
    auto ctx = CreateOrvalisContext();
    ctx->reinitPending = true;
    ctx->capturePending = 1;
    const cv::Mat a = SurfaceFixtures::valueNoise(640, 360, 10, 2);
    const cv::Mat b = SurfaceFixtures::valueNoise(320, 240, 10, 2);
    sRtdpInPrms1 in{};
    in.width = 640;
    in.height = 360;
    in.focalLen = 500;
    in.cameraHeight = 150;
    in.targets[0] = sTargetInPrms1{1, 320, 180, 320, 180};
    // The first frame goes in with initWord 0 and the following ones with 1.
    TrackFrame(*ctx, a.data, &in);
    in.initWord = 1;
    TrackFrame(*ctx, a.data, &in);
    EXPECT_EQ(ctx->frameCounter, 2);
    EXPECT_EQ(ctx->frameWidth, 640);
    // The smaller image comes with its target moved to the new centre, since the old (320, 180)
    // lies outside the part a 320×240 frame covers.
    in.width = 320;
    in.height = 240;
    in.targets[0].posX = 160;
    in.targets[0].posY = 120;
    TrackFrame(*ctx, b.data, &in);
    // The new size sets up the tracker again, yet the frame number goes on from 2 to 3 and
    // tracking runs in that same frame.
    EXPECT_EQ(ctx->frameCounter, 3);
    EXPECT_EQ(ctx->frameWidth, 320);
    EXPECT_EQ(ctx->lastTelemetry->frameCounter, 3);
    EXPECT_EQ(ctx->lastTelemetry->trackingFlag, 1);

    // A capture asked for while tracking: the caller's word is cleared and the
    // wall reference re-taken, the frame itself is run from the copy made first.
    ctx->capturePending = 1;
    in.initWord = 1;
    in.angleX = 0.25f;
    TrackFrame(*ctx, b.data, &in);
    EXPECT_EQ(in.initWord, 0);
    // The private copy keeps the 1 because it was made before the caller's word was cleared;
    // swapping those two steps would change what this frame does.
    EXPECT_EQ(ctx->privateInput.initWord, 1);
    EXPECT_EQ(ctx->capturePending, 0);
    // The wall reference belongs to state outside the context, so it outlives the context and is
    // visible to later tests in the same process.
    EXPECT_EQ(driverProcessState.wallRefAngles[0], 0.25f);
}

}  // namespace

namespace {

// Recovery needs four frames in a row with at least 21 inliers; a frame that
// falls short starts the count again.
TEST(SurfaceRegistration, RecoveryNeedsFourGoodFramesInARow) {
    auto ctx = CreateOrvalisContext();
    ctx->reinitPending = true;
    ctx->capturePending = 1;
    const cv::Mat floor = SurfaceFixtures::valueNoise(640, 360, 10, 8);
    // A single grey value offers no texture to follow, so a frame with this picture cannot supply
    // the inliers.
    const cv::Mat flat(360, 640, CV_8UC1, cv::Scalar(100));
    sRtdpInPrms1 in{};
    in.width = 640;
    in.height = 360;
    in.focalLen = 500;
    in.cameraHeight = 150;
    in.targets[0] = sTargetInPrms1{1, 320, 200, 320, 200};
    TrackFrame(*ctx, floor.data, &in);
    in.initWord = 1;
    for (int i = 0; i < 3; ++i)
        TrackFrame(*ctx, floor.data, &in);
    // If tracking had not started, the loss and the recovery below would prove nothing, so the
    // test stops here instead of going on.
    ASSERT_EQ(ctx->lastUpdateOk, 1);
    TrackFrame(*ctx, flat.data, &in);
    ASSERT_EQ(ctx->lastUpdateOk, 0);  // lost
    // Three good frames, one bad and three good: six good frames in all, but never four in a row,
    // so the track stays lost throughout.
    const cv::Mat* frames[] = {&floor, &floor, &floor, &flat, &floor, &floor, &floor};
    const int counts[] = {1, 2, 3, 0, 1, 2, 3};
    for (int k = 0; k < 7; ++k) {
        TrackFrame(*ctx, frames[k]->data, &in);
        EXPECT_EQ(ctx->lastUpdateOk, 0) << k;
        EXPECT_EQ(ctx->recoverCount, counts[k]) << k;
    }
    // The fourth good frame in a row completes the count, and tracking is reported again in that
    // same frame.
    TrackFrame(*ctx, floor.data, &in);
    EXPECT_EQ(ctx->lastUpdateOk, 1);
    EXPECT_EQ(ctx->trackState, 1);
    EXPECT_EQ(ctx->lastTelemetry->trackingFlag, 1);
}

}  // namespace
