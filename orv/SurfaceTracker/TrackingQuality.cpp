/*
 * Grades how far each frame can be trusted and restarts the area when a zoom has broken tracking.
 * Image grades go into a ring whose maximum and newest entry feed the per-frame status, and a
 * window of status flags then drives the output flag. The camera translation is found by casting a
 * ray through the main target and scaling it to the camera height. Zoom handling runs as a small
 * state machine over several calls, with its start state kept in the context.
 */
#include "orv/SurfaceTracker/TrackingQuality.h"

#include <cmath>

#include "orv/SurfaceTracker/FeatureAreas.h"
#include "orv/SurfaceTracker/Histories.h"
#include "orv/SurfaceTracker/PointTransforms.h"

namespace orv {

using namespace QualityConstants;
using ContextConstants::QUALITY_RING;

// Stores the grade in the next slot, overwriting the oldest, then rescans the whole ring, because
// the overwritten entry may have been the minimum or maximum.
void SetImgQltyGr(OrvalisContext& ctx, int grade) {
    ctx.qualityIndex = ctx.qualityIndex + 1 == QUALITY_RING ? 0 : ctx.qualityIndex + 1;
    ctx.qualityRing[ctx.qualityIndex] = grade;
    ctx.qualityMax = ctx.qualityMin = grade;
    for (int v : ctx.qualityRing) {
        if (v < ctx.qualityMin)
            ctx.qualityMin = v;
        if (v > ctx.qualityMax)
            ctx.qualityMax = v;
    }
    // The flag survives only if none of the looked-up grades is higher than the new one. A new 75
    // with an 80 among them clears it, while an equal grade does not.
    ctx.qualityFlag = 1;
    for (int k = 1; k <= FLAG_LOOKBACK; ++k)
        if (grade < ctx.qualityRing[RingSlot(ctx.qualityIndex, k, QUALITY_RING)])
            ctx.qualityFlag = 0;
}

// Filling every slot makes each age read back the same grade. qualityFlag is left as it was.
void ResetImgQltyGr(OrvalisContext& ctx, int grade) {
    ctx.qualityIndex = 0;
    for (int& v : ctx.qualityRing)
        v = grade;
    ctx.qualityMax = ctx.qualityMin = grade;
}

float GetImgQltyGr(OrvalisContext& ctx, int age) {
    // The remainder of a negative number is negative in C++, so the ring size is added and the
    // remainder taken again. Index 0 at age 1 gives -1 and then the last slot.
    const int slot = ((ctx.qualityIndex - age) % QUALITY_RING + QUALITY_RING) % QUALITY_RING;
    return static_cast<float>(ctx.qualityRing[slot]);
}

void CalcLowQualityStatus(OrvalisContext& ctx) {
    const sKltImgBundle* w = ctx.workBundle;
    const sKltImgBundle* p = ctx.prevBundle;
    const float r = w->circleAxisRatio;
    const bool butterfly = (ctx.input->modeWord & ContextConstants::MODE_BUTTERFLY) != 0;
    // The tests run from weakest to strongest and later ones overwrite earlier ones, so their
    // order sets the priority.
    ctx.lowQualityStatus = STATUS_FINE;
    const float newest = GetImgQltyGr(ctx, 0);
    // A stretched circle counts only while the newest grade is within 20 of the ring's best. With
    // a ratio of 1.08 and a best of 90, a grade of 75 gives low status, but 60 does not, since 90
    // is not below 80.
    if ((ctx.deviceStill != 0 && ctx.bigErrorCount > STILL_BIG_ERRORS) ||
        (r > AXIS_RATIO_LOW_QUALITY && static_cast<float>(ctx.qualityMax) < newest + QUALITY_MARGIN) ||
        ctx.lastUpdateOk == 0)
        ctx.lowQualityStatus = STATUS_LOW;
    if (r > AXIS_RATIO_BAD && !butterfly)
        ctx.lowQualityStatus = STATUS_BAD;
    const sPos& a = w->targets[0].grid[4];
    const bool outside = a.x < 0.0f || a.x > static_cast<float>(ctx.frameWidth) || a.y < 0.0f ||
                         a.y > static_cast<float>(ctx.frameHeight);
    // With the main target out of view, camera movement between the previous and working bundles
    // decides. The limit drops from 10 to 5 when the device is reported still.
    if (outside) {
        const float d = EucDist3D(&w->cameraTranslation, &p->cameraTranslation);
        if (d > MOVE_CM || (d > STILL_MOVE_CM && ctx.deviceStill != 0))
            ctx.lowQualityStatus = STATUS_BAD;
    }
    // A found match overrides every verdict above, including the bad ones.
    if (ctx.matchFound != 0)
        ctx.lowQualityStatus = STATUS_FINE;
}

void CalcTrkLowQualityOutFlag(OrvalisContext& ctx) {
    int sum = 0;
    for (int k = 0; k < OUT_WINDOW; ++k)
        sum += GetLowQualityFlag(ctx, k);
    // With flags of 0, 1 and 5, a single bad frame passes the limit of 4 at once, while low frames
    // need five in the window. Once the sum falls back, the output drops by one per call.
    if (sum > OUT_SUM)
        ctx.lowQualityOut = 1;
    else if (ctx.lowQualityOut > 0)
        --ctx.lowQualityOut;
}

void CalcTranslationVec(OrvalisContext& ctx, sPos* p, float focal, float* rotation, float height, sPos3D* out) {
    sPos n;
    TranslateCoordsPxlsToRads(ctx, p, &n, focal, 1);
    const float len = std::sqrt(n.x * n.x + n.y * n.y + 1.0f);
    float v[3] = {n.x / len, n.y / len, 1.0f / len}, w[3];
    MyMulMat3X1(rotation, v, w);
    // Scales the ray so that its z becomes -height. A rotated ray of (0.6, 0, 0.8) at height 160
    // gives a scale of -200 and the point (-120, 0, -160). The ray must not run parallel to the
    // floor, where z is 0.
    const float s = -height / w[2];
    *out = sPos3D{w[0] * s, w[1] * s, w[2] * s, 1};
}

void SetCameraSixdofTranslation(OrvalisContext& ctx) {
    sKltImgBundle* w = ctx.workBundle;
    const sKltImgBundle* g = ctx.regBundle;
    sPos3D t;
    CalcTranslationVec(ctx, &w->targets[0].grid[4], w->pose.focalLen, w->pose.rotXYInv, ctx.savedCameraHeight, &t);
    float R[9], Rinv[9];
    CreateRotationMatrixEuler(0.0f, 0.0f, -(w->pose.angleZ - g->pose.angleZ), R);
    InvMat3x3(R, Rinv);
    // The product writes into the whole struct, so the valid mark is saved before it and put back
    // after.
    const int32_t valid = w->cameraTranslation.valid;
    MyMulMat3X1(Rinv, &t, &w->cameraTranslation);
    w->cameraTranslation.valid = valid;
}

void HandleZoomTrkFail(OrvalisContext& ctx, sRtdpInPrms1* in) {
    const float f0 = GetFocalLen(ctx, 0), f1 = GetFocalLen(ctx, 1);
    const bool wasActive = ctx.zoomActive != 0;
    if (!wasActive) {
        // The state is taken at age 1, from before the focal length changed, because the current
        // frame is already affected.
        if (f0 != f1) {
            ctx.zoomActive = 1;
            const sRotAngles* a = GetGyros(ctx, 1);
            ctx.zoomStartAngles[0] = a->angleX;
            ctx.zoomStartAngles[1] = a->angleY;
            ctx.zoomStartAngles[2] = a->angleZ;
            ctx.zoomStartFocal = f1;
            for (int t = 0; t < KltConstants::TARGET_COUNT; ++t)
                ctx.zoomStartTargets[t] = *GetTargetPos(ctx, 1, t);
            ctx.zoomStartHeight = CameraHeightHistoryGet(ctx, 1);
            ctx.zoomStartFrame = static_cast<float>(ctx.frameCounter - 1);
        }
        return;
    }
    // The zoom counts as finished only when the focal length agrees at ages 0, 1, 4 and 7; until
    // then the start state just waits.
    if (!(f0 == f1 && f1 == GetFocalLen(ctx, 4) && f1 == GetFocalLen(ctx, 7)))
        return;
    ctx.zoomActive = 0;
    const float prevHeight = ctx.prevBundle->cameraHeight;
    // Survival needs a tracking state of 1 and a height within 10% of the start. From 150, a
    // height of 160 passes (6.7%) and 170 fails (13.3%).
    const bool survived = (ctx.trackState == 1 || ctx.replaceState == 1) &&
                          !(std::fabs(prevHeight - ctx.zoomStartHeight) / ctx.zoomStartHeight > ZOOM_HEIGHT_CHANGE);
    if (survived)
        return;
    float S0[9], S[9], C[9];
    CreateRotationMatrixEuler(-ctx.zoomStartAngles[0], -ctx.zoomStartAngles[1], -ctx.zoomStartAngles[2], S0);
    InvMat3x3(S0, S);
    CreateRotationMatrixEuler(-in->angleX, -in->angleY, -in->angleZ, C);
    in->initWord = 0;
    in->modeWord |= ContextConstants::MODE_RESET_TARGETS;
    in->cameraHeight = ctx.zoomStartHeight;
    for (int t = 0; t < KltConstants::TARGET_COUNT; ++t) {
        const sPos& start = ctx.zoomStartTargets[t];
        if (start.valid == 0)
            continue;
        sPos p;
        // Each start pixel becomes a ray at the old focal length, is turned back by the start
        // angles and forward by the current ones, then projected at the new focal length. With
        // unchanged angles, only the focal ratio moves it. The input must be rewritten before
        // AreaInit restarts the area.
        TranslateCoordsPxlsToRads(ctx, &start, &p, ctx.zoomStartFocal, 1);
        RotAndNormCoords(&p, S, &p, 1);
        RotAndNormCoords(&p, C, &p, 1);
        TranslateCoordsRadsToPxls(ctx, &p, &p, in->focalLen, 1);
        in->targets[t].posX = p.x;
        in->targets[t].posY = p.y;
    }
    AreaInit(ctx);
    ctx.zoomActive = 0;
    ctx.zoomStartHeight = 0.0f;
    ctx.zoomStartFrame = 0.0f;
}

}  // namespace orv
