/*
 * Prepares a bundle for the new frame and predicts where the reference features will appear in it.
 * UpdateParamsBeforeTracking has to run first, because the predictors read the working and
 * previous bundles it selects. UpdateFeatureListPred chains through the previous frame's map,
 * while the two zoom predictors and SetFeatureListPred also leave a warped image with its pyramid
 * in ctx.warpBundle. CondForSoftReplace compares the working frame with the reference and tells
 * whether they have grown too far apart.
 */
#include "orv/SurfaceTracker/FeaturePrediction.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "orv/SurfaceTracker/CameraModel.h"
#include "orv/SurfaceTracker/CorrelationSearch.h"
#include "orv/SurfaceTracker/Histories.h"
#include "orv/SurfaceTracker/KltPyramid.h"
#include "orv/SurfaceTracker/PointTransforms.h"
#include "orv/SurfaceTracker/ProjectiveFit.h"
#include "orv/SurfaceTracker/Telemetry.h"

namespace orv {

using namespace KltConstants;
using namespace PredictionConstants;

namespace {

// These bundles are still read after the switch, so they must not be overwritten. On the first
// call old is null and matches nothing.
bool excluded(const OrvalisContext& ctx, const sKltImgBundle* b, const sKltImgBundle* old) {
    return b == ctx.regBundle || b == ctx.refBundle || b == old || b == ctx.lastTrackedBundle;
}

// Not the image's corners but a square of side CORNER_STEP with its first point at the centre: for
// 640 × 480, (320, 240) to (420, 340). Four such points fix a projective map; source and target
// lists are paired by index, so the order must stay.
void corners(const OrvalisContext& ctx, sPos* p) {
    const int cx = static_cast<int>(static_cast<float>(ctx.frameWidth >> 1));
    const int cy = static_cast<int>(static_cast<float>(ctx.frameHeight >> 1));
    p[0] = sPos{static_cast<float>(cx), static_cast<float>(cy), 1};
    p[1] = sPos{static_cast<float>(cx + CORNER_STEP), static_cast<float>(cy), 1};
    p[2] = sPos{static_cast<float>(cx), static_cast<float>(cy + CORNER_STEP), 1};
    p[3] = sPos{static_cast<float>(cx + CORNER_STEP), static_cast<float>(cy + CORNER_STEP), 1};
}

// Scales the corners about the image centre by to ÷ from.
void rescaled(OrvalisContext& ctx, const sPos* p, float from, float to, sPos* q) {
    // Going from focal length 500 to 550 moves a point 100 pixels off centre to 110.
    sPos n[4];
    TranslateCoordsPxlsToRads(ctx, p, n, from, 4);
    TranslateCoordsRadsToPxls(ctx, n, q, to, 4);
}

void clearList(sPos* out) {
    for (int i = 0; i < FEATURE_COUNT; ++i)
        out[i] = sPos{0.0f, 0.0f, 0};
}

float clampShift(float d) {
    return d < -MAX_CENTRE_SHIFT ? -MAX_CENTRE_SHIFT : (d > MAX_CENTRE_SHIFT ? MAX_CENTRE_SHIFT : d);
}

bool outsideRatio(float r) { return r > RATIO_HIGH || r < RATIO_LOW; }

}  // namespace

void UpdateBndlrPointers(OrvalisContext& ctx) {
    const int f = ctx.frameCounter;
    sKltImgBundle* old = nullptr;
    // The last working bundle becomes the previous one. On the first call there is none, so old
    // stays null and the chosen bundle serves as previous and last tracked as well.
    if (ctx.prevBundle != nullptr) {
        ctx.prevBundle = ctx.workBundle;
        old = ctx.prevBundle;
    }
    // When the rotation value is too high or the last update failed, the earlier last-tracked
    // bundle is kept, and excluded() goes on protecting it.
    if (ctx.bundleRotationValue < KEEP_BUNDLE_BELOW && ctx.lastUpdateOk != 0 && old != nullptr)
        ctx.lastTrackedBundle = old;
    ctx.workBundle = nullptr;
    sKltImgBundle* chosen = nullptr;
    // First choice is the oldest bundle not marked refValid: of frames 7, 12 and 9 it takes 7.
    int oldest = UNUSED_FRAME_LIMIT;
    for (sKltImgBundle& b : std::span(ctx.bundles, BANK_BUNDLES)) {
        if (excluded(ctx, &b, old) || b.refValid != 0)
            continue;
        if (b.frameIndex < oldest) {
            oldest = b.frameIndex;
            chosen = &b;
        }
    }
    // Runs only if the search above found nothing. Pass 0 drops the frame index limit, pass 1
    // accepts a marked bundle more than STALE_FRAMES old, and pass 2 takes the first one that is
    // not excluded.
    for (int pass = 0; pass < 3 && chosen == nullptr; ++pass) {
        for (sKltImgBundle& b : std::span(ctx.bundles, BANK_BUNDLES)) {
            if (excluded(ctx, &b, old))
                continue;
            if ((pass == 0 && b.refValid == 0) || (pass == 1 && f - b.frameIndex > STALE_FRAMES) || pass == 2) {
                chosen = &b;
                break;
            }
        }
    }
    if (chosen == nullptr)
        chosen = &ctx.bundles[0];
    ctx.workBundle = chosen;
    if (old == nullptr)
        ctx.prevBundle = ctx.lastTrackedBundle = chosen;
    // Stamped only after the choice, since the old index is what the search above compares.
    chosen->frameIndex = f;
    chosen->refValid = 0;
}

void UpdateParamsBeforeTracking(OrvalisContext& ctx) {
    // Saved before both states are set back to 2 further down; the other order would lose last
    // frame's result.
    ctx.replaceStatePrev = ctx.replaceState;
    ctx.trackStatePrev = ctx.trackState;
    UpdateBndlrPointers(ctx);
    sKltImgBundle* w = ctx.workBundle;
    sKltImgBundle* p = ctx.prevBundle;
    for (int k = 0; k < TARGET_COUNT; ++k) {
        sTarget& t = w->targets[k];
        // The bundle is recycled and still holds an older frame's targets, so range and active
        // flag are carried over from the previous frame and the rest starts neutral.
        t.userRangeRatio = 1.0f;
        t.range = p->targets[k].range;
        t.velocity[0] = t.velocity[1] = 0.0f;
        t.active = p->targets[k].active;
    }
    w->regState = 2;
    w->circleAxisRatio = 1.0f;
    // A held height of 0 means that none is held, and the input's height is used.
    w->cameraHeight = ctx.heldCameraHeight == 0.0f ? ctx.input->cameraHeight : ctx.heldCameraHeight;
    // Both pointers are the same bundle on the first frame, where there is nothing to copy.
    if (w != p)
        for (int i = 0; i < FEATURE_COUNT; ++i)
            w->birthFrame[i] = p->birthFrame[i];
    w->patchesReady = 0;
    SetCameraModelParams(ctx);
    SetTrnsTo3x3Eye(&w->eagleEyeAffine);
    ctx.replaceState = ctx.trackState = 2;
    ctx.lowQualityStatus = 0;
    ctx.matchFound = 0;
}

// Reference features go through the previous frame's projective map, then through the rotation
// between the previous and the working pose. The image centre is tried first to see how far that
// rotation moves the picture.
void UpdateFeatureListPred(OrvalisContext& ctx, sPos* out) {
    sKltImgBundle* r = ctx.refBundle;
    sKltImgBundle* p = ctx.prevBundle;
    sKltImgBundle* w = ctx.workBundle;
    TransformArrayPrj(r->features, &p->prjTrns, FEATURE_COUNT, ctx.predictedByPrev);
    sTrns eye;
    SetTrnsTo3x3Eye(&eye);
    const sPos c{static_cast<float>(ctx.frameWidth) * 0.5f, static_cast<float>(ctx.frameHeight) * 0.5f, 1};
    sPos moved;
    TransformArrayRotAff(ctx, &c, &p->pose, &eye, &w->pose, 1, &moved);
    const float dx = moved.x - c.x, dy = moved.y - c.y;
    if (std::fabs(dx) <= MAX_CENTRE_SHIFT && std::fabs(dy) <= MAX_CENTRE_SHIFT) {
        TransformArrayRotAff(ctx, ctx.predictedByPrev, &p->pose, &eye, &w->pose, FEATURE_COUNT, out);
        return;
    }
    // Beyond the limit the rotation is replaced by a plain shift, clamped on each axis: a centre
    // move of (35, -4) becomes (20, -4). Slots without a prediction stay (0, 0, 0).
    const float sx = clampShift(dx), sy = clampShift(dy);
    clearList(out);
    for (int i = 0; i < FEATURE_COUNT; ++i)
        if (ctx.predictedByPrev[i].valid != 0)
            out[i] = sPos{ctx.predictedByPrev[i].x + sx, ctx.predictedByPrev[i].y + sy, 1};
}

void myWarp(sKltImgBundle* src, sKltImgBundle* dst, sPos* srcPts, sPos* dstPts) {
    cv::Point2f a[4], b[4];
    for (int i = 0; i < 4; ++i) {
        // The pairs come in image pixels, but the buffers being warped are level 0, so the map
        // must be built in level 0 coordinates.
        KLT_FeatureRec s, d;
        TranslateImgToKltCoords(&srcPts[i], &s);
        TranslateImgToKltCoords(&dstPts[i], &d);
        a[i] = cv::Point2f(s.x, s.y);
        b[i] = cv::Point2f(d.x, d.y);
    }
    // The map is held in single precision; src and dst are different bundles,
    // so the warp writes straight into dst's image.
    cv::Matx33f M;
    // Built from source to destination; warpPerspective inverts it itself, as no inverse-map flag
    // is passed.
    cv::getPerspectiveTransform(a, b).convertTo(M, CV_32F);
    const cv::Mat from(src->img0.height, src->img0.width, CV_32FC1, src->img0.data);
    // A frame side under four pixels leaves level 0 without pixels: nothing to
    // warp, and OpenCV refuses an empty source with an exception.
    if (from.empty())
        return;
    // The header wraps dst's buffer with the size and type the warp asks for, so OpenCV writes
    // there instead of allocating. The size is src's, and dst's buffer must hold that many pixels.
    cv::Mat to(src->img0.height, src->img0.width, CV_32FC1, dst->img0.data);
    cv::warpPerspective(from, to, M, from.size(), cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS, cv::BORDER_CONSTANT,
                        cv::Scalar(0));
}

// Enlarges the reference image to the working frame's focal length. The prediction itself starts
// from the unwarped reference features, because the two poses already account for the change of
// focal length.
void SetFeatureRefInDstZoomIn(OrvalisContext& ctx, sPos* out) {
    sKltImgBundle* r = ctx.refBundle;
    sKltImgBundle* w = ctx.workBundle;
    sKltImgBundle* x = ctx.warpBundle;
    sPos p[4], q[4];
    corners(ctx, p);
    rescaled(ctx, p, r->pose.focalLen, w->pose.focalLen, q);
    CalcProjTrnsFrom4Points(p, q, 0, 1, 2, 3, &x->prjTrns);
    TransformArrayPrj(r->features, &x->prjTrns, FEATURE_COUNT, x->features);
    myWarp(r, x, p, q);
    BuildPyramidFromImg0(x);
    sTrns eye;
    SetTrnsTo3x3Eye(&eye);
    clearList(out);
    TransformArrayRotAff(ctx, r->features, &r->pose, &eye, &w->pose, FEATURE_COUNT, out);
}

void SetFeatureRefInDstZoomOut(OrvalisContext& ctx, sPos* out) {
    sKltImgBundle* r = ctx.refBundle;
    sKltImgBundle* w = ctx.workBundle;
    sKltImgBundle* x = ctx.warpBundle;
    sPos p[4], q[4];
    corners(ctx, p);
    // The arguments are reversed compared with zooming in: here the working image is brought to
    // the reference's scale, and prjTrns maps working pixels to warped ones.
    rescaled(ctx, p, w->pose.focalLen, r->pose.focalLen, q);
    CalcProjTrnsFrom4Points(p, q, 0, 1, 2, 3, &x->prjTrns);
    myWarp(w, x, p, q);
    BuildPyramidFromImg0(x);
    const int width = r->img0.width, height = r->img0.height;
    PrintFloatImgToMatFile(r->img0.data, width, height, "refImg", ctx.frameCounter);
    PrintFloatImgToMatFile(x->img0.data, width, height, "refIndstImg", ctx.frameCounter);
    PrintFloatImgToMatFile(w->img0.data, width, height, "dstImg", ctx.frameCounter);
    // The features will be looked for in the warped image, so the prediction uses the working
    // orientation with the reference's focal length. The copy leaves the bundle's pose alone.
    sEulerData pose = w->pose;
    pose.focalLen = r->pose.focalLen;
    sTrns eye;
    SetTrnsTo3x3Eye(&eye);
    clearList(out);
    TransformArrayRotAff(ctx, r->features, &r->pose, &eye, &pose, FEATURE_COUNT, out);
}

// Recovery in two stages: the rotation between the poses warps the reference into the working
// view, then one patch correlation measures the shift that is left, which is applied to all
// features.
void SetFeatureListPred(OrvalisContext& ctx, sPos* out) {
    sKltImgBundle* r = ctx.refBundle;
    sKltImgBundle* w = ctx.workBundle;
    sKltImgBundle* x = ctx.warpBundle;
    SetTrnsTo3x3Eye(&w->eagleEyeAffine);
    sTrns eye;
    SetTrnsTo3x3Eye(&eye);
    sPos p[4], q[4];
    corners(ctx, p);
    TransformArrayRotAff(ctx, p, &r->pose, &eye, &w->pose, 4, q);
    CalcProjTrnsFrom4Points(p, q, 0, 1, 2, 3, &x->prjTrns);
    TransformArrayPrj(r->features, &x->prjTrns, FEATURE_COUNT, x->features);
    myWarp(r, x, p, q);
    BuildPyramidFromImg0(x);

    const int width = x->img0.width, height = x->img0.height;
    const sPos m{static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f, 1};
    sPos best{0.0f, 0.0f, 1};
    float bestValue = 0.0f;
    // Tries 5 × 5 patch centres around the middle, at offsets -10 to 10 in steps of 5, and keeps
    // the one with the largest deviation, since a flat patch cannot be located. If none exceeds 0
    // the centre is used.
    for (int ox = -RECOVERY_OFFSET_MAX; ox <= RECOVERY_OFFSET_MAX; ox += RECOVERY_OFFSET_STEP) {
        for (int oy = -RECOVERY_OFFSET_MAX; oy <= RECOVERY_OFFSET_MAX; oy += RECOVERY_OFFSET_STEP) {
            sPos at{m.x + static_cast<float>(ox), m.y + static_cast<float>(oy), 1};
            const float v = CalcVarOfPatch(ctx, x->img0.data, &at, width, height, RECOVERY_HALF_SIZE);
            if (v > bestValue) {
                bestValue = v;
                best = sPos{static_cast<float>(ox), static_cast<float>(oy), 1};
            }
        }
    }
    sPos mt{m.x + best.x, m.y + best.y, 1};
    sPos s = mt;
    // The rotation is already taken out by the warp, so the search in the working image starts at
    // the patch's own position.
    SearchCorr2(ctx, x->img0.data, &mt, w->img0.data, width, height, &mt, &s, RECOVERY_HALF_SIZE);

    const KLT_FeatureRec ka{mt.x, mt.y, 1}, kb{s.x, s.y, 1};
    sPos a, b;
    TranslateKltToImgCoords(&ka, &a);
    TranslateKltToImgCoords(&kb, &b);
    sTrns back;
    // The point lists are swapped to get the inverse map, which carries the patch centre from the
    // warped image back to reference pixels.
    CalcProjTrnsFrom4Points(q, p, 0, 1, 2, 3, &back);
    sPos aRef;
    TransformPointPrj(&a, &back, &aRef);
    sTrns rXYInv, rZInv, wXYInv, wZInv;
    std::copy(r->pose.rotXYInv, r->pose.rotXYInv + 9, &rXYInv.m0);
    std::copy(r->pose.rotZInv, r->pose.rotZInv + 9, &rZInv.m0);
    std::copy(w->pose.rotXYInv, w->pose.rotXYInv + 9, &wXYInv.m0);
    std::copy(w->pose.rotZInv, w->pose.rotZInv + 9, &wZInv.m0);
    sPos ra, rb;
    // Each point is turned with its own frame's pose, tilt first and heading second, so that both
    // end up in a common levelled orientation and their difference is pure shift.
    TransformArrayRot(ctx, &aRef, &rXYInv, r->pose.focalLen, 1, &ra);
    TransformArrayRot(ctx, &ra, &rZInv, r->pose.focalLen, 1, &ra);
    TransformArrayRot(ctx, &b, &wXYInv, w->pose.focalLen, 1, &rb);
    TransformArrayRot(ctx, &rb, &wZInv, w->pose.focalLen, 1, &rb);
    sTrns A = eye;
    // The affine part works on coordinates divided by the focal length: 12 pixels at a focal
    // length of 600 give 0.02.
    A.m2 = (rb.x - ra.x) / w->pose.focalLen;
    A.m5 = (rb.y - ra.y) / w->pose.focalLen;
    clearList(out);
    TransformArrayRotAff(ctx, r->features, &r->pose, &A, &w->pose, FEATURE_COUNT, out);
}

// The first test that matches decides, so order matters: everything above the mode check applies
// in all modes, everything below it only outside the SLAM modes.
bool CondForSoftReplace(OrvalisContext& ctx) {
    const sKltImgBundle* w = ctx.workBundle;
    const sKltImgBundle* p = ctx.prevBundle;
    const sKltImgBundle* r = ctx.refBundle;
    const int age = ctx.frameCounter - r->frameIndex;
    const float d = EucDist(&w->targets[0].grid[4], &r->targets[0].grid[4]);
    if (w->featureCount < 30 || w->inlierCount < 30)
        return true;
    if (w->inlierCount < 15 && p->inlierCount < 30)
        return true;
    // The limits are reciprocal, 1.01 and 1 / 1.01: against a reference of 600, roughly 594 to 606
    // passes.
    const float zoom = w->pose.focalLen / r->pose.focalLen;
    if (zoom < FOCAL_LOW || zoom > FOCAL_HIGH)
        return true;
    if (p->featureCount - w->featureCount > 30)
        return true;
    if (std::fabs(w->pose.angleY - r->pose.angleY) > ANGLE_LIMIT ||
        std::fabs(w->pose.angleZ - r->pose.angleZ) > ANGLE_LIMIT ||
        std::fabs(w->pose.angleX - r->pose.angleX) > ANGLE_LIMIT)
        return true;
    if (d > 50.0f)
        return true;
    if (outsideRatio(w->circleAxisRatio))
        return true;
    if ((ctx.input->modeWord & ContextConstants::MODE_SLAM_MASK) != 0)
        return false;
    if (age > 50)
        return true;
    // A young reference is kept unless a test above has already rejected it; the tests below
    // therefore cover ages 11 to 50.
    if (age < 11)
        return false;
    if (w->stableInlierCount < 40)
        return true;
    if (GetGyroVel(ctx, 0) > 0.8f && w->featureCount < 75)
        return true;
    // A still device gets a tighter limit: 20 pixels of target movement, against 50 above, or a
    // range change of about 10 percent.
    return ctx.deviceStill != 0 && (outsideRatio(w->targets[0].range / r->targets[0].range) || d * d > 400.0f);
}

}  // namespace orv
