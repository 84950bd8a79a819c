#pragma once
// The tracked floor area and its targets: area (re)initialisation, the floor
// models rendered around a target's anchor (grid, circle, axes, cube), the
// virtual top-down camera's view of the circle, and the per-slot validity
// register that remembers which features were inliers in the last 32 frames.

#include "orv/SurfaceTracker/Context.h"

namespace orv {

namespace FeatureAreaConstants {
inline constexpr float GRID_SCALE = 20.0f;
inline constexpr float CIRCLE_SCALE = 20.0f;
inline constexpr float MARKER_SCALE = 60.6f;
inline constexpr int GRID_POINTS = 9;
inline constexpr int AXES_POINTS = 4;
inline constexpr int CUBE_POINTS = 8;
inline constexpr float USER_MOVE_PIXELS = 10.0f;
inline constexpr uint32_t FULL_VALIDITY = 0xffffu;
}  // namespace FeatureAreaConstants

// Model tables in floor units, three floats a point; z = −1 is one unit above
// the floor.
const float* GridModel();
const float* CircleModel();
const float* AxesModel();
const float* CubeModel();

void AreaInit(OrvalisContext& ctx);
void InitTargetsData(OrvalisContext& ctx, int);
void InitSingleTargetData(OrvalisContext& ctx, sEulerData* pose, sPos* pos, float height, sTarget* t);
// Lays n model points on the floor at the anchor, turned by the pose's
// heading, scaled, and projects them. A ray parallel to the floor gives
// non-finite pixels.
void MyRenderModel(OrvalisContext& ctx, const float* model, int n, float scale, sPos* anchor, sEulerData* pose,
                   sPos* out);
// Always 360 points: the int is ignored.
void ReprojectModelToVCam(OrvalisContext& ctx, sPos* anchor, sPos* pts, int, sEulerData* pose, sPos* out);
float CalcYawFromCircle2(OrvalisContext& ctx, sPos* anchor, sPos* circle, sEulerData* pose);
// (shortest + longest diameter) / 4 over the 180 diameters.
float CalcEffectiveRadiusOfVirtCircle(const sPos* circle);
void ExtractEllipseAxes(const sPos* circle, int* first, int* second);
void RestrainVirtCircleToSurface(OrvalisContext& ctx, sKltImgBundle* b, sTarget* t);
bool ChangePostionToUserCond(OrvalisContext& ctx, sPos* p, int t);

void UpdateValidityFifo(OrvalisContext& ctx, int* inliers);
void ResetValidityFifo(OrvalisContext& ctx);
void SetValidityFifo11111(OrvalisContext& ctx, int* valid);
// Recomputes counts, histogram and cumulative histogram from the fifo words.
void RecountValidity(OrvalisContext& ctx);
int ResetRefFrameForInvalidFeatures(OrvalisContext& ctx, const sPos* features, int* birthFrame);

}  // namespace orv
