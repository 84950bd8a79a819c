/*
 * Projects small floor models around a target's anchor pixel and keeps a per-slot bit register of
 * recent inlier results. InitSingleTargetData renders the grid first, since its centre point
 * grid[4] then anchors the top-down view of the circle, and yaw and effective radius are read back
 * from the rendered circle. The register functions edit ctx.validityFifo and bring the counts in
 * line with it; the two histograms follow in the same call except in
 * ResetRefFrameForInvalidFeatures. AreaInit puts the context back to its starting state from the
 * current input.
 */
#include "orv/SurfaceTracker/FeatureAreas.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Src/Common/NumberText.h"
#include "orv/SurfaceTracker/CameraModel.h"
#include "orv/SurfaceTracker/FrameParameters.h"
#include "orv/SurfaceTracker/Histories.h"
#include "orv/SurfaceTracker/PointTransforms.h"

namespace orv {

using namespace KltConstants;
using namespace FeatureAreaConstants;

namespace {

// Row by row, so index 4 is (0, 0, 0): the rendered grid[4] is the anchor itself, and other code
// reads it as the target's position.
constexpr float GRID[GRID_POINTS * 3] = {-1, -1, 0, 0, -1, 0, 1, -1, 0, -1, 0, 0, 0, 0,
                                         0,  1,  0, 0, -1, 1, 0, 0,  1, 0,  1, 1, 0};
constexpr float AXES[AXES_POINTS * 3] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, -1};
constexpr float CUBE[CUBE_POINTS * 3] = {-0.5f, -0.5f, 0,  -0.5f, 0.5f, 0,  0.5f, 0.5f, 0,  0.5f, -0.5f, 0,
                                         -0.5f, -0.5f, -1, -0.5f, 0.5f, -1, 0.5f, 0.5f, -1, 0.5f, -0.5f, -1};

// Five significant digits, as the table was written.
float fiveDigits(double v) { return BV::NumberText::parseFloat(BV::NumberText::general(v, 5)); }

// One point per degree, so points i and i + 180 are the two ends of a diameter and i + 90 is a
// quarter turn away. The diameter functions below depend on this order.
std::array<float, CIRCLE_POINTS * 3> buildCircle() {
    std::array<float, CIRCLE_POINTS * 3> circle{};
    for (int i = 0; i < CIRCLE_POINTS; ++i) {
        const double a = i * 3.141592653589793 / 180.0;
        circle[3 * i] = fiveDigits(std::cos(a));
        circle[3 * i + 1] = fiveDigits(std::sin(a));
        circle[3 * i + 2] = 0.0f;
    }
    return circle;
}

// The result is still in the tilted camera frame; callers multiply it by rotXYInv before adding or
// comparing floor offsets.
void floorPoint(OrvalisContext& ctx, const sPos* p, sEulerData* pose, float* X) {
    PxlCoordTo3D(ctx, p, pose->floorPlane, pose->focalLen, X);
}

}  // namespace

const float* GridModel() { return GRID; }
const float* AxesModel() { return AXES; }
const float* CubeModel() { return CUBE; }
const float* CircleModel() {
    // Built once, on the first call; the returned pointer stays good for the rest of the run.
    static const std::array<float, CIRCLE_POINTS* 3> circle = buildCircle();
    return circle.data();
}

void AreaInit(OrvalisContext& ctx) {
    const sRtdpInPrms1* in = ctx.input;
    InitTcPrms(ctx, &ctx.klt, (in->modeWord & ContextConstants::MODE_BUTTERFLY) ? 1 : 0);
    for (int b = 0; b < BANK_BUNDLES; ++b)
        for (sPos& f : ctx.bundles[b].features)
            f = sPos{-1.0f, -1.0f, 0};
    InitImgMem(ctx);
    ctx.replaceState = ctx.trackState = 2;
    ctx.replaceStatePrev = ctx.trackStatePrev = 2;
    ctx.matchState[0] = ctx.matchState[1] = 0;
    ctx.zoomActive = 0;
    ctx.zoomStartAngles[0] = ctx.zoomStartAngles[1] = ctx.zoomStartAngles[2] = 0.0f;
    ctx.zoomStartFocal = 0.0f;
    for (sPos& t : ctx.zoomStartTargets)
        t = sPos{};
    ctx.zoomStartHeight = 0.0f;
    ctx.zoomStartFrame = 0.0f;
    // The offset is reference minus device angle: a reference of 1.5 against a device angle of
    // 1.25 stores 0.25.
    if (in->angleOffsetFlag != 0) {
        ctx.angleOffset[0] = in->refAngleX - in->angleX;
        ctx.angleOffset[1] = in->refAngleY - in->angleY;
        ctx.angleOffset[2] = in->refAngleZ - in->angleZ;
    } else {
        ctx.angleOffset[0] = ctx.angleOffset[1] = ctx.angleOffset[2] = 0.0f;
    }
    GyroHistoryReset(ctx);
    TargetHistoryReset(ctx);
    VelHistoryReset(ctx);
    CameraHeightHistoryReset(ctx, in->cameraHeight);
    DoubleInliersHistoryReset(ctx, FEATURE_COUNT);
    ctx.translationState = 0;
    // Without this mode bit the held height survives the reset, and UpdateParamsBeforeTracking
    // prefers a nonzero held height to the input's.
    if (in->modeWord & ContextConstants::MODE_RESET_TARGETS)
        ctx.heldCameraHeight = in->cameraHeight;
}

// The anchor's floor point is levelled with rotXYInv, the model offset is added there, and rotXY
// tilts the sum back for the pinhole projection. A model point (1, 0, 0) at scale 20 thus lies 20
// floor units from the anchor, and (0, 0, 0) lands on the anchor pixel again.
void MyRenderModel(OrvalisContext& ctx, const float* model, int n, float scale, sPos* anchor, sEulerData* pose,
                   sPos* out) {
    float P[3], A[3];
    floorPoint(ctx, anchor, pose, P);
    MyMulMat3X1(pose->rotXYInv, P, A);
    const float f = pose->focalLen;
    const float cx = static_cast<float>(ctx.frameWidth >> 1), cy = static_cast<float>(ctx.frameHeight >> 1);
    for (int i = 0; i < n; ++i) {
        float m[3] = {model[3 * i], model[3 * i + 1], model[3 * i + 2]};
        float v[3], Q[3], q[3];
        MyMulMat3X1(pose->rotZ, m, v);
        for (int k = 0; k < 3; ++k)
            Q[k] = A[k] + scale * v[k];
        MyMulMat3X1(pose->rotXY, Q, q);
        out[i] = sPos{cx + f * (q[0] / q[2]), cy + f * (q[1] / q[2]), 1};
    }
}

// Anchor and points are levelled alike, then shifted so that the anchor falls on the image centre.
// With a 640-pixel width and a levelled anchor at x = 350, cx is 30 and a point at 370 comes out
// at 340. Overwrites ctx.transformScratch[0].
void ReprojectModelToVCam(OrvalisContext& ctx, sPos* anchor, sPos* pts, int, sEulerData* pose, sPos* out) {
    const float f = pose->focalLen;
    sPos* scratch = ctx.transformScratch[0];
    sPos a;
    TranslateCoordsPxlsToRads(ctx, anchor, &a, f, 1);
    RotAndNormCoords(&a, pose->rotXYInv, &a, 1);
    TranslateCoordsRadsToPxls(ctx, &a, &a, f, 1);
    const float cx = a.x - static_cast<float>(ctx.frameWidth >> 1);
    const float cy = a.y - static_cast<float>(ctx.frameHeight >> 1);
    TranslateCoordsPxlsToRads(ctx, pts, scratch, f, CIRCLE_POINTS);
    RotAndNormCoords(scratch, pose->rotXYInv, scratch, CIRCLE_POINTS);
    TranslateCoordsRadsToPxls(ctx, scratch, scratch, f, CIRCLE_POINTS);
    for (int i = 0; i < CIRCLE_POINTS; ++i)
        out[i] = sPos{scratch[i].x - cx, scratch[i].y - cy, scratch[i].valid};
}

// Circle point 0 is the model's +x direction, so the levelled vector from the anchor to it carries
// the heading the circle was drawn with.
float CalcYawFromCircle2(OrvalisContext& ctx, sPos* anchor, sPos* circle, sEulerData* pose) {
    float P[3], Q[3], A[3], B[3];
    floorPoint(ctx, anchor, pose, P);
    floorPoint(ctx, &circle[0], pose, Q);
    MyMulMat3X1(pose->rotXYInv, P, A);
    MyMulMat3X1(pose->rotXYInv, Q, B);
    sPos d{B[0] - A[0], B[1] - A[1], 1};
    return GetSlopeFromVector(&d);
}

float CalcEffectiveRadiusOfVirtCircle(const sPos* circle) {
    float lo = 0.0f, hi = 0.0f;
    // The first diameter seeds both extremes; otherwise lo would stay at 0. Diameters of 36 and 44
    // give 80 / 4 = 20.
    for (int i = 0; i < CIRCLE_POINTS / 2; ++i) {
        const float d = EucDist(&circle[i], &circle[i + CIRCLE_POINTS / 2]);
        if (i == 0 || d < lo)
            lo = d;
        if (i == 0 || d > hi)
            hi = d;
    }
    return (lo + hi) * 0.25f;
}

// Returns the start indices of two diameters; each one's other end is 180 further on. The second
// diameter is the one a quarter turn round the model from the longest, not the shortest one
// measured: a longest at 120 pairs with 30. The longest goes to second when it is more vertical
// than horizontal, otherwise to first.
void ExtractEllipseAxes(const sPos* circle, int* first, int* second) {
    int b = 0;
    float longest = -1.0f;
    for (int i = 0; i < CIRCLE_POINTS / 2; ++i) {
        const float d = EucDist(&circle[i], &circle[i + CIRCLE_POINTS / 2]);
        if (d > longest) {
            longest = d;
            b = i;
        }
    }
    const int p = b < 90 ? b + 90 : b - 90;
    const float dx = std::fabs(circle[b].x - circle[b + CIRCLE_POINTS / 2].x);
    const float dy = std::fabs(circle[b].y - circle[b + CIRCLE_POINTS / 2].y);
    if (dy > dx) {
        *first = p;
        *second = b;
    } else {
        *first = b;
        *second = p;
    }
}

void InitSingleTargetData(OrvalisContext& ctx, sEulerData* pose, sPos* pos, float height, sTarget* t) {
    MyRenderModel(ctx, GridModel(), GRID_POINTS, GRID_SCALE, pos, pose, t->grid);
    MyRenderModel(ctx, CircleModel(), CIRCLE_POINTS, CIRCLE_SCALE, pos, pose, t->circle);
    MyRenderModel(ctx, AxesModel(), AXES_POINTS, MARKER_SCALE, pos, pose, t->axes);
    MyRenderModel(ctx, CubeModel(), CUBE_POINTS, MARKER_SCALE, pos, pose, t->cube);
    ReprojectModelToVCam(ctx, &t->grid[4], t->circle, CIRCLE_POINTS, pose, t->vcamCircle);
    t->yaw = CalcYawFromCircle2(ctx, pos, t->circle, pose);
    sPos n;
    TranslateCoordsPxlsToRads(ctx, pos, &n, pose->focalLen, 1);
    RotAndNormCoords(&n, pose->rotXYInv, &n, 1);
    // The levelled ray has depth 1, so its length is the range per unit of camera height: n =
    // (0.75, 0) gives 1.25, and a height of 1.6 gives a range of 2.
    t->rangeRatio = std::sqrt(n.x * n.x + n.y * n.y + 1.0f);
    // The radius is held per bundle, not per target, and goes to the working bundle whichever
    // bundle t belongs to; the last target initialised sets it.
    ctx.workBundle->effRadius = CalcEffectiveRadiusOfVirtCircle(t->vcamCircle);
    t->range = height * t->rangeRatio;
    t->active = 1;
}

void InitTargetsData(OrvalisContext& ctx, int) {
    sKltImgBundle* w = ctx.workBundle;
    for (int k = 0; k < TARGET_COUNT; ++k) {
        const sTargetInPrms1& in = ctx.input->targets[k];
        // Other states only clear the active flag; the target's remaining fields keep their old
        // contents.
        if (in.state == 1 || in.state == 3) {
            sPos p{in.posX, in.posY, 1};
            InitSingleTargetData(ctx, &w->pose, &p, w->cameraHeight, &w->targets[k]);
        } else {
            w->targets[k].active = 0;
        }
    }
}

void RestrainVirtCircleToSurface(OrvalisContext& ctx, sKltImgBundle* b, sTarget* t) {
    // Works on a copy, so the bundle keeps its own heading; only the turn about the vertical is
    // replaced by the target's yaw, while tilt and floor plane stay the frame's.
    sEulerData pose = b->pose;
    pose.angleZ = t->yaw;
    CreateRotationMatrixEuler(0.0f, 0.0f, -t->yaw, pose.rotZ);
    InvMat3x3(pose.rotZ, pose.rotZInv);
    MyRenderModel(ctx, CircleModel(), CIRCLE_POINTS, CIRCLE_SCALE, &t->grid[4], &pose, t->circle);
}

bool ChangePostionToUserCond(OrvalisContext& ctx, sPos* p, int t) {
    if (ctx.input->targets[t].state != 2)
        return false;
    // Strictly more than the limit: a move of exactly 10 pixels does not count.
    return EucDist(p, &ctx.externalTargets[t]) > USER_MOVE_PIXELS;
}

// validityHist[k] is the number of slots with exactly k inlier bits, validityCum[k] the number
// with at most k. Counts 0, 0 and 3 give hist[0] = 2, hist[3] = 1, cum[2] = 2 and cum[3] = 3. A
// count beyond the last bin is stored but enters neither histogram.
void RecountValidity(OrvalisContext& ctx) {
    for (int k = 0; k < ContextConstants::VALIDITY_BINS; ++k)
        ctx.validityHist[k] = ctx.validityCum[k] = 0;
    for (int i = 0; i < FEATURE_COUNT; ++i) {
        const int count = std::popcount(ctx.validityFifo[i]);
        ctx.validityCount[i] = count;
        if (count < ContextConstants::VALIDITY_BINS)
            ++ctx.validityHist[count];
    }
    ctx.validityCum[0] = ctx.validityHist[0];
    for (int k = 1; k < ContextConstants::VALIDITY_BINS; ++k)
        ctx.validityCum[k] = ctx.validityCum[k - 1] + ctx.validityHist[k];
}

void UpdateValidityFifo(OrvalisContext& ctx, int* inliers) {
    // The newest frame is bit 0 and the oldest bit drops off the top: 101 followed by an inlier
    // becomes 1011, a count of 3.
    for (int i = 0; i < FEATURE_COUNT; ++i)
        ctx.validityFifo[i] = (ctx.validityFifo[i] << 1) + static_cast<uint32_t>(inliers[i] != 0 ? 1 : 0);
    RecountValidity(ctx);
}

void ResetValidityFifo(OrvalisContext& ctx) {
    for (int i = 0; i < FEATURE_COUNT; ++i) {
        ctx.validityFifo[i] = 0;
        ctx.validityCount[i] = 0;
    }
    // With every count at 0, all slots sit in bin 0, so each cumulative bin already holds
    // FEATURE_COUNT and no recount is needed.
    for (int k = 0; k < ContextConstants::VALIDITY_BINS; ++k) {
        ctx.validityHist[k] = k == 0 ? FEATURE_COUNT : 0;
        ctx.validityCum[k] = FEATURE_COUNT;
    }
}

// FULL_VALIDITY sets the low 16 bits, so a valid slot starts with a count of 16, as if it had been
// an inlier in the last 16 frames.
void SetValidityFifo11111(OrvalisContext& ctx, int* valid) {
    for (int i = 0; i < FEATURE_COUNT; ++i)
        ctx.validityFifo[i] = valid[i] != 0 ? FULL_VALIDITY : 0u;
    RecountValidity(ctx);
}

// Restarts the history of empty slots at the current frame. The histograms keep their values until
// the next recount.
int ResetRefFrameForInvalidFeatures(OrvalisContext& ctx, const sPos* features, int* birthFrame) {
    for (int i = 0; i < FEATURE_COUNT; ++i) {
        if (features[i].valid == 0) {
            birthFrame[i] = ctx.frameCounter;
            ctx.validityCount[i] = 0;
            ctx.validityFifo[i] = 0;
        }
    }
    return ctx.frameCounter;
}

}  // namespace orv
