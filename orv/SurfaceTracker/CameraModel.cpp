/*
 * Derives a bundle's camera pose from the input angles and offers the geometry that builds on it.
 * The pose is filled in sequence: angles and focal length, then the rotations, then the floor
 * plane, which needs the tilt rotation. The helpers turn pixels into normalised rays and take them
 * to the floor or into the level frame.
 */
#include "orv/SurfaceTracker/CameraModel.h"

#include <cmath>

#include "orv/SurfaceTracker/PointTransforms.h"

namespace orv {

void SetCameraModelParams(OrvalisContext& ctx) {
    sKltImgBundle* w = ctx.workBundle;
    const sRtdpInPrms1* in = ctx.input;
    float ax = in->angleX, ay = in->angleY, az = in->angleZ;
    if (ctx.angleOffsetFlag != 0) {
        ax = ctx.angleOffset[0] + ax;
        ay = ctx.angleOffset[1] + ay;
        az = ctx.angleOffset[2] + az;
    }
    sEulerData& pose = w->pose;
    pose.angleX = ax;
    pose.angleY = ay;
    pose.angleZ = az;
    pose.focalLen = in->focalLen;
    w->anglesCopy[0] = ax;
    w->anglesCopy[1] = ay;
    w->anglesCopy[2] = az;
    // Tilt and heading are kept as separate rotations, so the floor plane depends on the tilt
    // alone.
    CreateRotationMatrixEuler(-ax, -ay, 0.0f, pose.rotXY);
    InvMat3x3(pose.rotXY, pose.rotXYInv);
    CreateRotationMatrixEuler(0.0f, 0.0f, -az, pose.rotZ);
    InvMat3x3(pose.rotZ, pose.rotZInv);
    CalcFloorPlaneEq(&pose, w->cameraHeight);
    // The horizon is built from the record's reference angles, without the offset added above.
    CalcHorizonLine(ctx, in->refAngleX, in->refAngleY, pose.focalLen, &w->horizonLine);
}

// Rotates three points of the level floor into camera coordinates and solves for the n that gives
// -h on each. Without tilt, n is (0, 0, -1).
void CalcFloorPlaneEq(sEulerData* pose, float h) {
    float level[3][3] = {{-20.0f, -20.0f, h}, {-20.0f, 20.0f, h}, {20.0f, 20.0f, h}};
    float A[9];
    for (int r = 0; r < 3; ++r)
        MyMulMat3X1(pose->rotXY, level[r], &A[3 * r]);
    float rhs[3] = {-h, -h, -h};
    CvInvAndMul(A, rhs, 3, pose->floorPlane);
    pose->cameraHeight = h;
}

void CalcHorizonLine(OrvalisContext& ctx, float a, float b, float f, sLineEq* line) {
    float R[9];
    CreateRotationMatrixEuler(-a, -b, 0.0f, R);
    // Each group of four holds two parallel segments, directions (0.2, -0.04) and (0.2, 0.04).
    // After the tilt their images meet in a vanishing point, and the line through both vanishing
    // points is the horizon.
    const sPos groups[8] = {{-0.12f, -0.08f, 1}, {0.08f, -0.12f, 1}, {-0.08f, 0.12f, 1}, {0.12f, 0.08f, 1},
                            {-0.08f, -0.12f, 1}, {0.12f, -0.08f, 1}, {-0.12f, 0.08f, 1}, {0.08f, 0.12f, 1}};
    sPos mapped[8];
    RotAndNormCoords(groups, R, mapped, 8);
    sPos vanishing[2];
    for (int g = 0; g < 2; ++g) {
        const sPos* p = &mapped[4 * g];
        sLineEq first, second;
        FindLineEqFrom2Points(&p[0], &p[1], &first);
        FindLineEqFrom2Points(&p[2], &p[3], &second);
        FindIntersectionPointFrom2Lines(&first, &second, &vanishing[g]);
    }
    sPos pixels[2];
    TranslateCoordsRadsToPxls(ctx, vanishing, pixels, f, 2);
    FindLineEqFrom2Points(&pixels[0], &pixels[1], line);
}

void PxlCoordTo3D(OrvalisContext& ctx, const sPos* p, float* plane, float f, float* X) {
    // An invalid point keeps (0, 0), the ray along the optical axis.
    float u = 0.0f, v = 0.0f;
    if (p->valid != 0) {
        sPos n;
        TranslateCoordsPxlsToRads(ctx, p, &n, f, 1);
        u = n.x;
        v = n.y;
    }
    // Solves n·(u, v, 1)t = -h. With plane (0, 0, -1, 1.5) and the central ray, t = 1.5.
    const float t = -plane[3] / (plane[0] * u + plane[1] * v + plane[2]);
    X[0] = u * t;
    X[1] = v * t;
    X[2] = t;
}

// M must lead from the camera to the level frame, where the floor lies at depth 1 per unit of
// height. A level point (0.75, 0) gives 1.25.
float CalcRangeHeightRatio(OrvalisContext& ctx, const sPos* p, sTrns* M, float f) {
    sPos n, level;
    TranslateCoordsPxlsToRads(ctx, p, &n, f, 1);
    TransformPointPrj(&n, M, &level);
    return std::sqrt(level.x * level.x + level.y * level.y + 1.0f);
}

float CalcRangeHeightRatio(OrvalisContext& ctx, const sPos* p, sEulerData* pose) {
    const float* m = pose->rotXYInv;
    sTrns M{m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
    return CalcRangeHeightRatio(ctx, p, &M, pose->focalLen);
}

// The root of the linear part's determinant: a rotation with scale 2 has determinant 4 and gives
// 2. The poses are not used.
float CalcScaleFromAffTrns(const sTrns* A, sEulerData*, sEulerData*) {
    return std::sqrt(A->m0 * A->m4 - A->m1 * A->m3);
}

float GetSlopeFromVector(sPos* v) {
    constexpr float HALF_PI = 1.5707963267948966f;
    constexpr float PI = 3.1415926535897931f;
    // Avoids the division by zero; a zero vector yields -π/2.
    if (v->x == 0.0f)
        return v->y > 0.0f ? HALF_PI : -HALF_PI;
    float angle = std::atan(v->y / v->x);
    // atan covers only the right half-plane: (-1, 1) gives -π/4, and adding π makes it 3π/4.
    if (v->x < 0.0f)
        angle += PI;
    return angle;
}

}  // namespace orv
