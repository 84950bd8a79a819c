/*
 * Registers one image bundle against a reference by chaining the steps inside UpdCameraHeight,
 * each of which reads what the one before left in dst or in ctx. The projective fit writes
 * dst->prjTrns and the inlier flags, the weights built from those flags steer the refinement, and
 * the refined transform then feeds the affine motion and the targets. The weights are built from
 * ctx.workBundle and ctx.prevBundle rather than from the arguments, so fresh flags reach them only
 * when dst is the work bundle. The two reference searches stand apart: they only read poses and
 * pick a bundle.
 */
#include "orv/SurfaceTracker/FrameRegistration.h"

#include <cmath>

#include "orv/SurfaceTracker/CameraModel.h"
#include "orv/SurfaceTracker/FeatureAreas.h"
#include "orv/SurfaceTracker/PointTransforms.h"
#include "orv/SurfaceTracker/ProjectiveFit.h"
#include "orv/SurfaceTracker/ProjectiveRefinement.h"
#include "orv/SurfaceTracker/TargetTransfer.h"

namespace orv {

using namespace KltConstants;
using namespace FrameRegistrationConstants;

namespace {

// Wraps the pixel as a set point and places it on the pose's floor plane. The focal length is a
// separate argument because callers use either the pose's own or the current input's.
void floorAt(OrvalisContext& ctx, float x, float y, sEulerData* pose, float f, float* X) {
    const sPos p{x, y, 1};
    PxlCoordTo3D(ctx, &p, pose->floorPlane, f, X);
}

}  // namespace

// Outliers weigh 0, inliers 1 and long-lived inliers 2, so the refinement leans on features that
// have already proved steady. Slot i must mean the same feature in the work and previous bundles.
void BuildWhightsForLevMar(OrvalisContext& ctx, int stableMode, float* w) {
    sKltImgBundle* W = ctx.workBundle;
    const sKltImgBundle* P = ctx.prevBundle;
    W->stableInlierCount = 0;
    for (int i = 0; i < FEATURE_COUNT; ++i) {
        w[i] = 0.0f;
        if (W->inlierFlags[i] == 0)
            continue;
        w[i] = 1.0f;
        // The age test is strict: at frame 10 a feature born in frame 8 has age 2 and keeps weight
        // 1, while one born in frame 7 can get 2. With stableMode 0 the stable count stays 0.
        if (stableMode != 0 && ctx.frameCounter - W->birthFrame[i] > STABLE_AGE && P->inlierFlags[i] != 0) {
            w[i] = 2.0f;
            ++W->stableInlierCount;
        }
    }
}

// An affine map is fixed by three point pairs that are not on one line, so the centre and two
// points 100 pixels right and down are enough. In a 1280×720 frame these are (640, 360), (740,
// 360) and (640, 460).
void CalcEagleEyeAffineTrnsFromDecomp(OrvalisContext& ctx, sEulerData* a, sEulerData* b, sTrns* H, sTrns* out) {
    const float cx = static_cast<float>(ctx.frameWidth >> 1), cy = static_cast<float>(ctx.frameHeight >> 1);
    sPos p[3] = {{cx, cy, 1}, {cx + 100.0f, cy, 1}, {cx, cy + 100.0f, 1}};
    sPos q[3];
    // Must run while p still holds pixels, since the next step overwrites p in place. Each set is
    // then normalised with its own view's focal length and rotation.
    TransformArrayPrj(p, H, 3, q);
    TranslateCoordsPxlsToRads(ctx, p, p, a->focalLen, 3);
    RotAndNormCoords(p, a->rotXYInv, p, 3);
    TranslateCoordsPxlsToRads(ctx, q, q, b->focalLen, 3);
    RotAndNormCoords(q, b->rotXYInv, q, 3);
    CalcAffTrnsFrom3Points(p, q, out);
}

float CalcMeanPrjTransErr(const sPos* p, const sPos* q) {
    float sum = 0.0f;
    int n = 0;
    for (int i = 0; i < FEATURE_COUNT; ++i) {
        // Only p's flag is tested; q's is ignored.
        if (p[i].valid == 0)
            continue;
        sum += EucDist(&p[i], &q[i]);
        ++n;
    }
    return sum / static_cast<float>(n);
}

// Divides the third coordinates of the two floor points: 5 over 4 gives 1.25, and equal pixels
// give 1.
float CalcTrkrUserRangeRatio2(OrvalisContext& ctx, float x1, float y1, float x2, float y2, sEulerData* pose, float f) {
    float A[3], B[3];
    floorAt(ctx, x1, y1, pose, f, A);
    floorAt(ctx, x2, y2, pose, f, B);
    return B[2] / A[2];
}

// Moves the points along the floor by the step that carries pixel a to pixel b. The step is taken
// in the frame reached through rotXYInv, and the result is rotated back and projected.
void ShiftArrayLocation(OrvalisContext& ctx, float ax, float ay, float bx, float by, sPos* pts, sEulerData* pose,
                        sPos* out, int n) {
    const float f = pose->focalLen;
    float FA[3], FB[3], LA[3], LB[3];
    floorAt(ctx, ax, ay, pose, f, FA);
    floorAt(ctx, bx, by, pose, f, FB);
    MyMulMat3X1(pose->rotXYInv, FA, LA);
    MyMulMat3X1(pose->rotXYInv, FB, LB);
    const float cx = static_cast<float>(ctx.frameWidth >> 1), cy = static_cast<float>(ctx.frameHeight >> 1);
    // The floor point on the ray (u, v, 1): PxlCoordTo3D of the pixel whose
    // normalised coordinates are (u, v).
    for (int i = 0; i < n; ++i) {
        // An empty slot is replaced by the frame centre, so all n outputs are marked valid.
        const sPos p = pts[i].valid != 0 ? pts[i] : sPos{cx, cy, 1};
        float F[3], L[3], M[3];
        floorAt(ctx, p.x, p.y, pose, f, F);
        MyMulMat3X1(pose->rotXYInv, F, L);
        // Only the first two coordinates shift; each point keeps its own third one.
        L[0] -= LA[0] - LB[0];
        L[1] -= LA[1] - LB[1];
        MyMulMat3X1(pose->rotXY, L, M);
        out[i] = sPos{cx + f * M[0] / M[2], cy + f * M[1] / M[2], 1};
    }
}

bool UpdCameraHeight(OrvalisContext& ctx, sKltImgBundle* ref, sKltImgBundle* dst, int* numInliers, float* meanPredErr,
                     int stableMode) {
    for (int k = 0; k < TARGET_COUNT; ++k) {
        dst->targets[k].userRangeRatio = 1.0f;
        dst->targets[k].range = ref->targets[k].range;
        dst->targets[k].yaw = ref->targets[k].yaw;
    }
    *numInliers = 0;
    SetTrnsTo3x3Eye(&dst->eagleEyeAffine);
    // The same array goes into the fit as both of its flag arguments, so flags left from an
    // earlier run must be overwritten first.
    for (int32_t& flag : dst->inlierFlags)
        flag = 1;
    FindTrns2DPrjRansac(ctx, ref->features, dst->features, &dst->prjTrns, dst->inlierFlags, dst->inlierFlags,
                        numInliers, ctx.ransacSample, RANSAC_SQ_ERROR);
    // Four pairs already determine a projective transform exactly, so refinement has something to
    // average only from the fifth on.
    if (*numInliers > MIN_REFINED_INLIERS) {
        BuildWhightsForLevMar(ctx, stableMode, ctx.levMarWeights);
        CalcProjLevMar(ref->features, dst->features, ctx.levMarWeights, &dst->prjTrns);
    }
    CalcEagleEyeAffineTrnsFromDecomp(ctx, &ref->pose, &dst->pose, &dst->prjTrns, &dst->eagleEyeAffine);
    CalcNumOfBigErrorFeatures(ctx);
    UpdateValidityFifo(ctx, dst->inlierFlags);
    const int n = *numInliers;
    TransformArrayPrj(ref->features, &dst->prjTrns, FEATURE_COUNT, ctx.predictedByCur);
    TransformTargets(ctx, ref, dst, *numInliers, stableMode);
    *meanPredErr = CalcMeanPrjTransErr(dst->features, ctx.predictedByPrev);
    sTelem1* telem = ctx.telemetry;
    const float cx = static_cast<float>(ctx.frameWidth >> 1), cy = static_cast<float>(ctx.frameHeight >> 1);
    for (int k = 0; k < TARGET_COUNT; ++k) {
        sTarget& t = dst->targets[k];
        // For a target in state 2 the ratio and shift lead from grid[4] to the host's position.
        if (ctx.input->targets[k].state == 2) {
            const sPos& e = ctx.externalTargets[k];
            t.userRangeRatio =
                CalcTrkrUserRangeRatio2(ctx, t.grid[4].x, t.grid[4].y, e.x, e.y, &dst->pose, ctx.input->focalLen);
            ShiftArrayLocation(ctx, t.grid[4].x, t.grid[4].y, e.x, e.y, t.circle, &dst->pose, telem->shiftedCircle,
                               CIRCLE_POINTS);
        } else {
            t.userRangeRatio = 1.0f;
            if (k == 0) {
                ShiftArrayLocation(ctx, t.grid[4].x, t.grid[4].y, cx, cy, t.circle, &dst->pose, telem->shiftedCircle,
                                   CIRCLE_POINTS);
                // Not reached while target 0 is in state 2, so the height saved earlier is kept.
                ctx.savedCameraHeight = ctx.workBundle->cameraHeight;
            }
        }
    }
    // Called before the inlier count is looked at, so these tests run even when too few inliers
    // already decide the result.
    const bool ok = MoreConds4Failure(ctx, dst);
    return ok && n > MIN_REFINED_INLIERS;
}

sKltImgBundle* SearchForMatchingRef(OrvalisContext& ctx) {
    sKltImgBundle* best = ctx.regBundle;
    float dBest = FAR_ANGLES;
    for (int b = 0; b < BANK_BUNDLES; ++b) {
        sKltImgBundle* c = &ctx.bundles[b];
        if (c->refValid == 0)
            continue;
        const float d = EucDistAngles(&ctx.workBundle->pose, &c->pose);
        // The strict comparison keeps the earlier bundle on a tie. If none is nearer than
        // FAR_ANGLES, regBundle is returned.
        if (d < dBest) {
            dBest = d;
            best = c;
        }
    }
    return best;
}

sKltImgBundle* SearchForMatchingRef2(OrvalisContext& ctx) {
    sKltImgBundle* best = ctx.regBundle;
    float dBest = FAR_ANGLES;
    for (int b = 0; b < BANK_BUNDLES; ++b) {
        sKltImgBundle* c = &ctx.bundles[b];
        // With the work bundle at frame 100, a reference from frame 70 is passed over and one from
        // frame 69 is considered.
        if (c->refValid == 0 || ctx.workBundle->frameIndex - c->frameIndex <= OLD_REFERENCE_FRAMES)
            continue;
        const float d = EucDistAngles(&ctx.workBundle->pose, &c->pose);
        if (d < dBest) {
            dBest = d;
            best = c;
        }
    }
    return best;
}

}  // namespace orv
