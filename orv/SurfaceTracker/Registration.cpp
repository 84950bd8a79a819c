/*
 * Runs the registration step of a frame and decides which bundle later frames are tracked against.
 * RegistrationMain builds the work bundle's pyramid, then initialises, recovers or tracks,
 * depending on initWord and on the lastUpdateOk left by the previous frame. Tracking first lets
 * HandleMatch return to an older keyframe and otherwise uses RegistrationTrk, after which the work
 * bundle may itself become the reference. The steps share the context: refBundle is the current
 * reference and refValid marks bank entries that can be matched again. RegistrationInit has to
 * come first because it sets the reference pointers.
 */
#include "orv/SurfaceTracker/Registration.h"

#include <algorithm>
#include <cmath>

#include "orv/SurfaceTracker/CameraModel.h"
#include "orv/SurfaceTracker/FeatureAreas.h"
#include "orv/SurfaceTracker/FeaturePrediction.h"
#include "orv/SurfaceTracker/FeatureSelection.h"
#include "orv/SurfaceTracker/FeatureTracking.h"
#include "orv/SurfaceTracker/FrameRegistration.h"
#include "orv/SurfaceTracker/Histories.h"
#include "orv/SurfaceTracker/KltPyramid.h"
#include "orv/SurfaceTracker/PointTransforms.h"
#include "orv/SurfaceTracker/Telemetry.h"
#include "orv/SurfaceTracker/TrackingQuality.h"

namespace orv {

using namespace KltConstants;
using namespace RegistrationConstants;

namespace {

bool butterfly(const OrvalisContext& ctx) { return (ctx.input->modeWord & ContextConstants::MODE_BUTTERFLY) != 0; }

// The butterfly selection window around (x, y), in full-frame pixels.
Rect1 butterflyRegion(const OrvalisContext& ctx, float px, float py) {
    // The clamp keeps the point 100 pixels from every border and needs a frame of at least 200 by
    // 200. The window reaches further right than left: in a 640 by 360 frame, (630, 350) becomes
    // (540, 260), so it spans x 460 to 640 and y 160 to 360.
    const float W = static_cast<float>(ctx.frameWidth), H = static_cast<float>(ctx.frameHeight);
    const float x = std::clamp(px, 100.0f, W - 100.0f), y = std::clamp(py, 100.0f, H - 100.0f);
    const float left = std::max(0.0f, x - 80.0f), top = std::max(0.0f, y - 100.0f);
    const float right = std::min(x + 150.0f, W), bottom = std::min(y + 100.0f, H);
    return Rect1{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                 static_cast<int32_t>(bottom - top)};
}

void flattenCircles(OrvalisContext& ctx, sKltImgBundle* b) {
    for (sTarget& t : b->targets)
        if (t.active != 0)
            RestrainVirtCircleToSurface(ctx, b, &t);
}

// Picks the valid bank bundle whose pose angles are nearest to the work bundle's. With minAge 31
// at frame 100, frame 69 qualifies and frame 70 does not; 0 turns the age test off. If nothing
// qualifies, the result is regBundle, which may be younger than minAge.
sKltImgBundle* closestReference(OrvalisContext& ctx, int minAge) {
    sKltImgBundle* best = ctx.regBundle;
    float dBest = FAR_ANGLES;
    for (int i = 0; i < BANK_BUNDLES; ++i) {
        sKltImgBundle* b = &ctx.bundles[i];
        if (b->refValid == 0)
            continue;
        if (minAge > 0 && ctx.workBundle->frameIndex - b->frameIndex < minAge)
            continue;
        const float d = EucDistAngles(&ctx.workBundle->pose, &b->pose);
        if (d < dBest) {
            dBest = d;
            best = b;
        }
    }
    return best;
}

}  // namespace

bool IsCameraStable(OrvalisContext& ctx) {
    for (int k = 0; k < 4; ++k)
        if (GetGyroVel(ctx, k) > STILL_DEGREES)
            return false;
    return true;
}

void InvalidateRefFramesFromBndlr(OrvalisContext& ctx, int f) {
    for (int i = 0; i < BANK_BUNDLES; ++i)
        if (ctx.bundles[i].frameIndex > f)
            ctx.bundles[i].refValid = 0;
}

void RegistrationInit(OrvalisContext& ctx, int) {
    sKltImgBundle* w = ctx.workBundle;
    const sRtdpInPrms1* in = ctx.input;
    // The host's height is taken over on a target reset or while none is saved, and both histories
    // restart with it so that old heights are not compared with the new one.
    if ((in->modeWord & ContextConstants::MODE_RESET_TARGETS) || ctx.savedCameraHeight == 0.0f) {
        w->cameraHeight = ctx.savedCameraHeight = in->cameraHeight;
        CameraHeightHistoryReset(ctx, in->cameraHeight);
        DoubleInliersHistoryReset(ctx, FEATURE_COUNT);
    }
    // The slots are emptied first because the selection below runs in fill-empty mode: slot 0
    // holds the main target's own point and the others are open for new features.
    for (sPos& f : w->features)
        f = sPos{0.0f, 0.0f, 0};
    w->features[0] = sPos{in->targets[in->mainTarget].posX, in->targets[in->mainTarget].posY, 1};
    w->birthFrame[0] = ctx.frameCounter;
    Rect1 region{0, 0, ctx.frameWidth, ctx.frameHeight};
    if (butterfly(ctx))
        region = butterflyRegion(ctx, in->targets[0].posX, in->targets[0].posY);
    w->featureCount = KLTSelectGoodFeatures(ctx, &ctx.klt, w, selectFillEmpty, &region, &ctx.lockMem);
    SetTrnsTo3x3Eye(&w->prjTrns);
    for (int t = 0; t < TARGET_COUNT; ++t) {
        if (in->targets[t].state == 1 || in->targets[t].state == 3) {
            sPos p{in->targets[t].posX, in->targets[t].posY, 1};
            InitSingleTargetData(ctx, &w->pose, &p, w->cameraHeight, &w->targets[t]);
        } else {
            w->targets[t].active = 0;
        }
    }
    w->refValid = 1;
    ctx.regBundle = ctx.refBundle = w;
    ctx.bundleRotationValue = 0.0f;
    ctx.replaceState = 1;
    ctx.lastUpdateOk = 1;
    ctx.recoverCount = ctx.failCount = ctx.failLimitArmed = 0;
    ctx.lowQualityOut = 0;
    ResetValidityFifo(ctx);
    ctx.registrationFrame = ctx.frameCounter;
    ctx.lostFrame = 0;
}

// Returns 1 once the work bundle is registered to the candidate keyframe. A failed attempt can
// leave its features and inlier count in the work bundle, which RegistrationTrk then overwrites;
// the reference pointers change after both count thresholds are met.
int RegistrationMatch(OrvalisContext& ctx) {
    sKltImgBundle* w = ctx.workBundle;
    ctx.matchFound = 0;
    sKltImgBundle* c = closestReference(ctx, MIN_KEYFRAME_AGE);
    ctx.matchCandidate = c;
    // The height must differ from the candidate's by more than 5 percent: 104 against 100 gives
    // 0.04 and returns, 106 gives 0.06 and goes on. The negated test also returns on NaN.
    if (!(std::fabs(c->cameraHeight - ctx.prevBundle->cameraHeight) / c->cameraHeight > MATCH_HEIGHT_CHANGE))
        return 0;
    if (c->circleAxisRatio != 1.0f)
        flattenCircles(ctx, c);
    UpdateFeatureListPred(ctx, ctx.predictedList);
    const int n = KLTTrackFeatures(&ctx.klt, c, w, c->features, c->features, w->features, FEATURE_COUNT);
    w->featureCount = n;
    if (n < MIN_MATCH_TRACKED)
        return 0;
    float err = 0.0f;
    UpdCameraHeight(ctx, c, w, &w->inlierCount, &err, 0);
    if (w->inlierCount < MIN_MATCH_INLIERS)
        return 0;
    ctx.failCount = ctx.failLimitArmed = 0;
    ctx.matchFound = 1;
    ctx.refBundle = c;
    // Together with the loop below this leaves no bundle of another frame valid: after a match
    // with frame 40, both frame 39 and frame 41 are out.
    InvalidateRefFramesFromBndlr(ctx, c->frameIndex);
    for (int i = 0; i < BANK_BUNDLES; ++i)
        if (ctx.bundles[i].frameIndex < c->frameIndex)
            ctx.bundles[i].refValid = 0;
    ctx.regBundle = c;
    return ctx.matchFound;
}

// Attempts a match when the target was moving and has come to rest. Returns 1 for a match, 0 for a
// failed attempt and 2 when none was made; RegistrationMain tracks normally on both 0 and 2.
int HandleMatch(OrvalisContext& ctx) {
    sPos a[6];
    for (int k = 0; k < 6; ++k)
        a[k] = *GetTargetPos(ctx, k, 0);
    const float recent = EucDistSq(&a[0], &a[2]) + EucDistSq(&a[0], &a[1]);
    const float older = EucDistSq(&a[3], &a[5]) + EucDistSq(&a[3], &a[4]);
    // The sums are squared pixel distances. With 20 recent and 150 older the test passes (60 <
    // 150, 20 < 100, 150 > 100); with 60 and 150 it fails, as 180 is not below 150.
    if (!(recent * MOTION_FACTOR < older && recent < MOTION_SQ && older > MOTION_SQ))
        return 2;
    const int r = RegistrationMatch(ctx);
    if (r == 1) {
        ctx.trackState = 1;
        ctx.matchedRefFrame = ctx.matchCandidate->frameIndex;
        ctx.matchedAtFrame = ctx.frameCounter;
        ctx.matchFound = 1;
        return 1;
    }
    return r;
}

void RegistrationTrk(OrvalisContext& ctx) {
    sKltImgBundle* r = ctx.refBundle;
    sKltImgBundle* p = ctx.prevBundle;
    sKltImgBundle* w = ctx.workBundle;
    sKltImgBundle* x = ctx.warpBundle;
    ctx.deviceStill = IsCameraStable(ctx) ? 1 : 0;
    w->droppedCount = 0;
    sPos* pred = ctx.predictedList;
    if (r->pose.focalLen != w->pose.focalLen) {
        // Zoomed out, the reference is tracked into the warp bundle at the reference's focal
        // length, so the results pass through angles to become work-bundle pixels. Zoomed in, the
        // warp bundle is the source and the results need no conversion.
        if (w->pose.focalLen <= r->pose.focalLen) {
            SetFeatureRefInDstZoomOut(ctx, pred);
            w->featureCount = KLTTrackFeatures(&ctx.klt, r, x, r->features, pred, x->features, FEATURE_COUNT);
            sPos n[FEATURE_COUNT];
            TranslateCoordsPxlsToRads(ctx, x->features, n, r->pose.focalLen, FEATURE_COUNT);
            TranslateCoordsRadsToPxls(ctx, n, w->features, w->pose.focalLen, FEATURE_COUNT);
        } else {
            SetFeatureRefInDstZoomIn(ctx, pred);
            // The warp bundle's windows are sampled afresh for each zoom frame.
            x->patchesReady = 0;
            w->featureCount = KLTTrackFeatures(&ctx.klt, x, w, x->features, pred, w->features, FEATURE_COUNT);
        }
    } else {
        UpdateFeatureListPred(ctx, pred);
        w->featureCount = KLTTrackFeatures(&ctx.klt, r, w, r->features, pred, w->features, FEATURE_COUNT);
        // Also when the previous bundle is the reference (the first frame
        // after a registration): then it re-tracks from the first result.
        sPos q[FEATURE_COUNT];
        // A feature survives if tracking from the previous bundle lands within one pixel of the
        // result from the reference: a difference of (0.8, 0.5) gives 0.89 and stays, (1.0, 0.5)
        // gives 1.25 and is dropped.
        KLTTrackFeatures(&ctx.klt, p, w, p->features, w->features, q, FEATURE_COUNT);
        for (int i = 0; i < FEATURE_COUNT; ++i) {
            if (w->features[i].valid == 0)
                continue;
            if (q[i].valid == 0 || EucDistSq(&q[i], &w->features[i]) > CONSISTENCY_SQ) {
                w->features[i].valid = 0;
                --w->featureCount;
                ++w->droppedCount;
            }
        }
    }
    ResetRefFrameForInvalidFeatures(ctx, w->features, w->birthFrame);
    float err = 0.0f;
    ctx.lastUpdateOk = UpdCameraHeight(ctx, r, w, &w->inlierCount, &err, 1) ? 1 : 0;
    ctx.failCount = 0;
    if (ctx.lastUpdateOk != 0) {
        ctx.trackState = 1;
    } else {
        ctx.trackState = 0;
        ctx.lostFrame = ctx.frameCounter;
    }
}

void SoftReplaceInitTarget(OrvalisContext& ctx, int t) {
    sKltImgBundle* w = ctx.workBundle;
    sTarget& target = w->targets[t];
    const float hx = ctx.input->targets[t].pos2X, hy = ctx.input->targets[t].pos2Y;
    // Copied by value because the grid shift below overwrites grid[4], while circle and grid must
    // move from the same old centre.
    const sPos anchor = target.grid[4];
    ShiftArrayLocation(ctx, anchor.x, anchor.y, hx, hy, target.circle, &w->pose, target.circle, CIRCLE_POINTS);
    ShiftArrayLocation(ctx, anchor.x, anchor.y, hx, hy, target.grid, &w->pose, target.grid, 9);
    sPos n;
    TranslateCoordsPxlsToRads(ctx, &target.grid[4], &n, w->pose.focalLen, 1);
    RotAndNormCoords(&n, w->pose.rotXYInv, &n, 1);
    // Range per unit of camera height along the levelled ray: n = (0.75, 0) gives 1.25, so a
    // height of 160 gives a range of 200.
    target.rangeRatio = std::sqrt(n.x * n.x + n.y * n.y + 1.0f);
    target.range = target.rangeRatio * w->cameraHeight;
    target.userRangeRatio = 1.0f;
}

// Makes b the new reference: features that were not inliers in the work bundle free their slots,
// new ones are selected and b's transform starts over. regBundle is left alone, so ages measured
// from the last registration keep growing.
void SoftReplaceInitArea(OrvalisContext& ctx, sKltImgBundle* b) {
    sKltImgBundle* w = ctx.workBundle;
    for (int i = 0; i < FEATURE_COUNT; ++i)
        b->features[i].valid = (b->features[i].valid != 0 && w->inlierFlags[i] != 0) ? 1 : 0;
    Rect1 region{0, 0, ctx.frameWidth, ctx.frameHeight};
    if (butterfly(ctx))
        region = butterflyRegion(ctx, w->targets[0].grid[4].x, w->targets[0].grid[4].y);
    // Must be read before refBundle is replaced below, since it compares b with the old reference.
    const bool sameOrCloser = b->pose.focalLen >= ctx.refBundle->pose.focalLen;
    b->featureCount =
        KLTSelectGoodFeatures(ctx, &ctx.klt, b, sameOrCloser ? selectFillEmpty : selectAll, &region, &ctx.lockMem);
    b->patchesReady = 0;
    if (b->frameIndex != w->frameIndex) {
        float inv[9];
        InvMat3x3(&b->prjTrns.m0, inv);
        MyMulMat3X3(inv, &w->prjTrns.m0, &w->prjTrns.m0);
    }
    SetTrnsTo3x3Eye(&b->prjTrns);
    SetTrnsTo3x3Eye(&b->eagleEyeAffine);
    ctx.bundleRotationValue = SOFT_REPLACE_ROTATION;
    ctx.refBundle = b;
    b->refValid = 1;
}

void RelocateAndReplaceTrkrsLogic(OrvalisContext& ctx, int force) {
    sKltImgBundle* w = ctx.workBundle;
    bool replaced = false;
    for (int t = 0; t < TARGET_COUNT; ++t) {
        if (w->targets[t].active == 0 || ctx.input->targets[t].state != 2)
            continue;
        const float d = EucDist(&w->targets[t].grid[4], &ctx.externalTargets[t]);
        if (d > RELOCATION_PIXELS || force != 0) {
            SoftReplaceInitTarget(ctx, t);
            replaced = true;
        }
    }
    // One moved target is enough to rebuild the area: TransformTargets maps targets from the
    // reference bundle, so a move made in the work bundle lasts only if that bundle becomes the
    // reference.
    if (replaced || force != 0 || CondForSoftReplace(ctx)) {
        SoftReplaceInitArea(ctx, w);
        flattenCircles(ctx, w);
        ctx.replaceState = 1;
    }
}

// Makes one attempt per frame while tracking is lost. Tracking resumes after four successive
// attempts with at least 21 inliers; the closest keyframe is chosen anew each time and may change
// without breaking the streak.
void RecoverTrkrLogic(OrvalisContext& ctx) {
    sKltImgBundle* w = ctx.workBundle;
    sKltImgBundle* x = ctx.warpBundle;
    sKltImgBundle* c = closestReference(ctx, 0);
    ctx.refBundle = c;
    ResetValidityFifo(ctx);
    SetFeatureListPred(ctx, ctx.predictedList);
    // The warp bundle holds a new image each attempt.
    x->patchesReady = 0;
    w->featureCount = KLTTrackFeatures(&ctx.klt, x, w, x->features, ctx.predictedList, w->features, FEATURE_COUNT);
    float err = 0.0f;
    UpdCameraHeight(ctx, c, w, &w->inlierCount, &err, 0);
    std::copy(w->features, w->features + FEATURE_COUNT, ctx.recoveryFeatures);
    ctx.trackState = 0;
    if (w->inlierCount < MIN_RECOVERY_INLIERS) {
        ctx.recoverCount = 0;
        return;
    }
    const int before = ctx.recoverCount++;
    // Over a streak the old count runs 0, 1, 2, 3, so three good frames return here with
    // trackState 0 and the fourth completes the recovery.
    if (before < RECOVERY_FRAMES - 1)
        return;
    InvalidateRefFramesFromBndlr(ctx, c->frameIndex);
    ctx.registrationFrame = ctx.frameCounter;
    ctx.recoverCount = ctx.failCount = ctx.failLimitArmed = 0;
    ctx.lastTrackedBundle = w;
    SetValidityFifo11111(ctx, w->inlierFlags);
    ctx.lastUpdateOk = 1;
    SoftReplaceInitArea(ctx, w);
    ctx.trackState = 1;
}

void HandleTargetsReset(OrvalisContext& ctx) {
    sKltImgBundle* w = ctx.workBundle;
    for (int t = 0; t < TARGET_COUNT; ++t) {
        if (ctx.input->targets[t].state != 3)
            continue;
        sPos p{ctx.input->targets[t].posX, ctx.input->targets[t].posY, 1};
        InitSingleTargetData(ctx, &w->pose, &p, w->cameraHeight, &w->targets[t]);
    }
}

int RegistrationMain(OrvalisContext& ctx) {
    using namespace TelemetryConstants;
    StartTimer(TIMER_REGISTRATION);
    UpdateParamsBeforeTracking(ctx);
    sKltImgBundle* w = ctx.workBundle;
    BuildPyramid(ctx, ctx.image, w);
    w->qualityGrade = static_cast<int32_t>(GetImgQltyGr(ctx, 0));
    const sRtdpInPrms1* in = ctx.input;
    float focalLen = in->focalLen;
    float zoom = in->zoom;
    PrintFloatImgToMatFile(&focalLen, 1, 1, "focalLen", ctx.frameCounter);
    PrintFloatImgToMatFile(&zoom, 1, 1, "Zoom", ctx.frameCounter);
    if (in->initWord == 0) {
        StartTimer(TIMER_BRANCH_A);
        RegistrationInit(ctx, 0);
        if ((in->modeWord & ContextConstants::MODE_PLACEMENT_HOLD) == 0) {
            ctx.zoomState = 0;
            ctx.zoomStateFrame = ctx.frameCounter;
            ctx.zoomGrade = -1;
        }
        StopTimer(TIMER_BRANCH_A);
    } else {
        StartTimer(TIMER_BRANCH_B);
        // This is still the previous frame's result, so a frame that loses tracking finishes the
        // other branch and recovery starts one frame later.
        if (ctx.lastUpdateOk == 0) {
            RecoverTrkrLogic(ctx);
            w->regState = 0;
        } else {
            if (HandleMatch(ctx) != 1)
                RegistrationTrk(ctx);
            if (ctx.lastUpdateOk == 0) {
                // The newest keyframes may already carry the error that led to the loss: at frame
                // 200, those after frame 196 are dropped.
                InvalidateRefFramesFromBndlr(ctx, w->frameIndex - LOST_KEYFRAMES);
                ctx.trackState = 0;
            } else {
                RelocateAndReplaceTrkrsLogic(ctx, 0);
            }
            HandleTargetsReset(ctx);
        }
        StopTimer(TIMER_BRANCH_B);
    }
    ctx.heldCameraHeight = w->cameraHeight;
    SetCameraSixdofTranslation(ctx);
    CalcLowQualityStatus(ctx);
    CameraHeightHistorySet(ctx, w->cameraHeight);
    DoubleInliersHistorySet(ctx, w->stableInlierCount);
    TargetHistorySet(ctx);
    LowQualityFlagHistorySet(ctx);
    CalcTrkLowQualityOutFlag(ctx);
    StopTimer(TIMER_REGISTRATION);
    return 1;
}

}  // namespace orv
