/*
 * Carries targets from the reference bundle into a new frame and judges whether the transform
 * behind them is plausible. TransformTargets maps grids and circles, derives the camera height
 * from the apparent circle size and then the ranges from that height. The checks look at circle
 * shape, at height or range against the previous bundle, and at the features that support the
 * transform. A separate step fits a pose to the mapped grid corners. The previous bundle and the
 * velocity ring link successive frames.
 */
#include "orv/SurfaceTracker/TargetTransfer.h"

#include <algorithm>
#include <cmath>

#include "orv/SurfaceTracker/CameraModel.h"
#include "orv/SurfaceTracker/FeatureAreas.h"
#include "orv/SurfaceTracker/Histories.h"
#include "orv/SurfaceTracker/PointTransforms.h"
#include "orv/SurfaceTracker/PoseSolver.h"

namespace orv {

using namespace KltConstants;
using namespace TargetTransferConstants;

namespace {

// Distance to the anchor divided by camera height, from the ray turned into the level frame: n =
// (0.6, 0.8) gives the square root of 2, straight down gives 1.
float levelRangeRatio(OrvalisContext& ctx, const sPos* anchor, sEulerData* pose) {
    sPos n;
    TranslateCoordsPxlsToRads(ctx, anchor, &n, pose->focalLen, 1);
    RotAndNormCoords(&n, pose->rotXYInv, &n, 1);
    return std::sqrt(n.x * n.x + n.y * n.y + 1.0f);
}

bool butterfly(const OrvalisContext& ctx) { return (ctx.input->modeWord & ContextConstants::MODE_BUTTERFLY) != 0; }

int mainTarget(const OrvalisContext& ctx) { return ctx.input->mainTarget; }

}  // namespace

// Compares the distances between opposite points, i and i plus half the circle. A round circle
// gives 1; a longest distance of 12 and a shortest of 10 give 1.2.
float CircleAxisRatio(const sPos* circle) {
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < CIRCLE_POINTS / 2; ++i) {
        const float d = EucDist(&circle[i], &circle[i + CIRCLE_POINTS / 2]);
        lo = i == 0 ? d : std::min(lo, d);
        hi = i == 0 ? d : std::max(hi, d);
    }
    return hi / lo;
}

// Each call overwrites the oldest ring entry, so a second call for the same frame would count that
// velocity twice.
void UpdateMainTargetMeanVelocity(OrvalisContext& ctx, sPos* v) {
    const int i = ctx.velocityIndex;
    ctx.velocityX[i] = v->x;
    ctx.velocityY[i] = v->y;
    ctx.velocityIndex = (i + 1) % ContextConstants::VELOCITY_RING;
    float sx = 0.0f, sy = 0.0f;
    for (int k = 0; k < ContextConstants::VELOCITY_RING; ++k) {
        sx += ctx.velocityX[k];
        sy += ctx.velocityY[k];
    }
    ctx.meanVelocityX = 0.25f * sx;
    ctx.meanVelocityY = 0.25f * sy;
}

bool TargetVelocityHigh(OrvalisContext& ctx, sPos* mean, sPos* v, sPos* anchor) {
    return mean->x * mean->x + mean->y * mean->y > FAST_MEAN_SQ && v->x * v->x + v->y * v->y > FAST_VELOCITY_SQ &&
           anchor->y > 0.0f && anchor->y < static_cast<float>(ctx.frameHeight);
}

// Stores the velocity from b to a in b and returns 1 when it is high. The ring's mean is read here
// but not updated, and dt must not be zero.
float UpdateTargetVelocity(OrvalisContext& ctx, sTarget* a, sTarget* b, float dt) {
    const float inv = 1.0f / dt;
    b->velocity[0] = (a->grid[4].x - b->grid[4].x) * inv;
    b->velocity[1] = (a->grid[4].y - b->grid[4].y) * inv;
    sPos mean{ctx.meanVelocityX, ctx.meanVelocityY, 1};
    sPos v{b->velocity[0], b->velocity[1], 1};
    return TargetVelocityHigh(ctx, &mean, &v, &b->grid[4]) ? 1.0f : 0.0f;
}

void TransformTargets(OrvalisContext& ctx, sKltImgBundle* ref, sKltImgBundle* dst, int numInliers, int stableMode) {
    using namespace FeatureAreaConstants;
    sKltImgBundle* prev = ctx.prevBundle;
    const sTrns* H = &dst->prjTrns;
    const float ratio = dst->pose.focalLen / ref->pose.focalLen;
    sPos v{prev->targets[0].velocity[0], prev->targets[0].velocity[1], 1};
    UpdateMainTargetMeanVelocity(ctx, &v);
    const bool sameZoomStable = ratio == 1.0f && stableMode != 0;
    bool first = true;
    const int main = mainTarget(ctx);
    for (int k = 0; k < TARGET_COUNT; ++k) {
        if (ref->targets[k].active == 0)
            continue;
        sTarget& t = dst->targets[k];
        TransformArrayPrj(ref->targets[k].grid, H, GRID_POINTS, t.grid);
        TransformArrayPrj(ref->targets[k].circle, H, CIRCLE_POINTS, t.circle);
        ReprojectModelToVCam(ctx, &t.grid[4], t.circle, CIRCLE_POINTS, &dst->pose, t.vcamCircle);
        t.yaw = CalcYawFromCircle2(ctx, &t.grid[4], t.circle, &dst->pose);
        t.rangeRatio = levelRangeRatio(ctx, &t.grid[4], &dst->pose);
        // Previous minus current, so a target that moves from x 100 to x 104 gets -4.
        t.velocity[0] = prev->targets[k].grid[4].x - t.grid[4].x;
        t.velocity[1] = prev->targets[k].grid[4].y - t.grid[4].y;
        // The first active target settles the height for the whole bundle; this must come before
        // any range, which is a multiple of that height.
        if (first) {
            const sKltImgBundle* w = ctx.workBundle;
            const bool reliable = sameZoomStable
                                      ? (w->stableInlierCount > STABLE_INLIERS || w->inlierCount > STABLE_ALL_INLIERS)
                                      : numInliers > RELIABLE_INLIERS;
            if (reliable) {
                const float r = CalcEffectiveRadiusOfVirtCircle(t.vcamCircle);
                dst->effRadius = r;
                // A circle that looks smaller means a higher camera: with height 150, reference
                // radius 30 and ratio 1, a radius of 25 gives 180. The ratio cancels zoom: at
                // ratio 2 a radius of 60 gives 150 again.
                dst->cameraHeight = ref->cameraHeight * ratio * ref->effRadius / r;
            } else {
                dst->cameraHeight = prev->cameraHeight;
                dst->effRadius = ratio * prev->effRadius;
            }
            CalcFloorPlaneEq(&dst->pose, dst->cameraHeight);
            dst->circleAxisRatio = CircleAxisRatio(dst->targets[main].vcamCircle);
            first = false;
        }
        t.range = t.rangeRatio * dst->cameraHeight;
        MyRenderModel(ctx, AxesModel(), AXES_POINTS, MARKER_SCALE, &t.grid[4], &dst->pose, t.axes);
        MyRenderModel(ctx, CubeModel(), CUBE_POINTS, MARKER_SCALE, &t.grid[4], &dst->pose, t.cube);
        MyRenderModel(ctx, GridModel(), GRID_POINTS, GRID_SCALE, &t.grid[4], &dst->pose, ctx.telemetry->grid);
        t.active = 1;
    }
}

// Despite the name, true means that the transform passed. Strong stable support in both frames, or
// a large relative height change between two history entries, skips the first group of checks but
// not the butterfly support check.
bool MoreConds4Failure(OrvalisContext& ctx, sKltImgBundle* dst) {
    const sKltImgBundle* w = ctx.workBundle;
    const sKltImgBundle* p = ctx.prevBundle;
    const float h0 = CameraHeightHistoryGet(ctx, 0), h4 = CameraHeightHistoryGet(ctx, 4);
    // Relative to the smaller height, so 100 to 120 and 120 to 100 both give 0.2.
    const float c = std::fabs(h0 - h4) / std::min(h0, h4);
    bool ok = true;
    const bool exempt =
        (w->stableInlierCount > STABLE_INLIERS && p->stableInlierCount > STABLE_INLIERS) || c > HEIGHT_JUMP_EXEMPT;
    if (!exempt) {
        if (dst->circleAxisRatio < AXIS_RATIO_LOW || dst->circleAxisRatio > AXIS_RATIO_HIGH)
            ok = false;
        if (!butterfly(ctx)) {
            const float r = p->cameraHeight / w->cameraHeight;
            if (r < HEIGHT_RATIO_LOW || r > HEIGHT_RATIO_HIGH)
                ok = false;
        } else {
            const float r = p->targets[0].range / w->targets[0].range;
            if (r < RANGE_RATIO_LOW || r > RANGE_RATIO_HIGH)
                ok = false;
        }
        if (w->frameIndex - ctx.registrationFrame > VALIDITY_GRACE_FRAMES &&
            (ctx.validityCum[4] > 90 || ctx.validityCum[8] > 93))
            ok = false;
    }
    if (butterfly(ctx)) {
        int n = 0;
        const sPos& anchor = w->targets[0].grid[4];
        // Counts features close to the anchor that are at least two frames old; at frame 100, one
        // born at 98 counts and one born at 99 does not.
        for (int i = 0; i < FEATURE_COUNT; ++i)
            if (w->features[i].valid != 0 && EucDistSq(&w->features[i], &anchor) < BUTTERFLY_RADIUS_SQ &&
                w->frameIndex - w->birthFrame[i] > 1)
                ++n;
        const int sinceRegistration = w->frameIndex - ctx.regBundle->frameIndex;
        if (n < BUTTERFLY_SUPPORT && sinceRegistration >= BUTTERFLY_GRACE_FRAMES)
            ok = false;
    }
    return ok;
}

void CalcNumOfBigErrorFeatures(OrvalisContext& ctx) {
    const sKltImgBundle* w = ctx.workBundle;
    const sKltImgBundle* r = ctx.refBundle;
    ctx.bigErrorCount = 0;
    // With few features the count stays 0, which then means not measured rather than no errors.
    if (w->featureCount <= BIG_ERROR_MIN_FEATURES)
        return;
    for (int i = 0; i < FEATURE_COUNT; ++i) {
        if (w->features[i].valid == 0)
            continue;
        sPos mapped;
        TransformPointPrj(&r->features[i], &w->prjTrns, &mapped);
        // Limited to features older than the reference bundle; later ones are not counted however
        // far off they are.
        if (EucDistSq(&mapped, &w->features[i]) > BIG_ERROR_SQ && w->birthFrame[i] < r->frameIndex)
            ++ctx.bigErrorCount;
    }
}

bool TestValidityOfTransformation(OrvalisContext& ctx, sKltImgBundle* b, float* ratio) {
    *ratio = CircleAxisRatio(b->targets[mainTarget(ctx)].vcamCircle);
    return *ratio >= RANGE_RATIO_LOW && *ratio <= RANGE_RATIO_HIGH;
}

// Fits a pose to four grid corners of target 0, using their floor positions from the registration
// bundle and their pixels in the work bundle. The work pose supplies the starting angles and is
// left unchanged; the result goes to syntPose.
void SyntAnglesBecauseGyroIsBad(OrvalisContext& ctx) {
    sKltImgBundle* reg = ctx.regBundle;
    sKltImgBundle* w = ctx.workBundle;
    constexpr int CORNERS[4] = {0, 2, 6, 8};
    sPos3D floor[4];
    sPos image[4];
    for (int k = 0; k < 4; ++k) {
        sPos n;
        TranslateCoordsPxlsToRads(ctx, &reg->targets[0].grid[CORNERS[k]], &n, reg->pose.focalLen, 1);
        RotAndNormCoords(&n, reg->pose.rotXYInv, &n, 1);
        const float h = reg->cameraHeight;
        // Scales the level ray to the floor at depth h: n = (0.2, -0.1) with height 150 gives (30,
        // -15, 150).
        floor[k] = sPos3D{n.x * h, n.y * h, h, 1};
        image[k] = w->targets[0].grid[CORNERS[k]];
    }
    float pose[6] = {w->pose.angleX, w->pose.angleY, w->pose.angleZ, 0.0f, 0.0f, 0.0f};
    baframeData1 frame{};
    sPos reproj[4];
    Calc6DofLevMar(ctx, image, floor, w->pose.focalLen, 4, pose, &frame, reproj);
    std::copy(frame.pose, frame.pose + 6, w->syntPose);  // the solution, not the start
}

}  // namespace orv
