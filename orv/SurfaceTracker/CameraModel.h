#pragma once
// The camera model of a bundle (tilt and heading rotations, floor plane), the
// horizon line, pixel-to-floor rays and small geometric measures. The level
// frame sees the floor from straight above: in it the floor is Z = camera height.

#include "orv/SurfaceTracker/Context.h"
#include "orv/SurfaceTracker/Geometry.h"

namespace orv {

// Rebuilds the working bundle's pose from the current input record.
void SetCameraModelParams(OrvalisContext& ctx);
// floorPlane = n with n·X = −h for floor points X in camera coordinates; a
// height of 0 leaves it zero.
void CalcFloorPlaneEq(sEulerData* pose, float h);
// The horizon in pixels of a camera tilted by a (about x) and b (about y); not
// finite without tilt.
void CalcHorizonLine(OrvalisContext& ctx, float a, float b, float f, sLineEq* line);
// plane holds (a, b, c, h): floorPlane followed by cameraHeight.
void PxlCoordTo3D(OrvalisContext& ctx, const sPos* p, float* plane, float f, float* X);
float CalcRangeHeightRatio(OrvalisContext& ctx, const sPos* p, sTrns* M, float f);
float CalcRangeHeightRatio(OrvalisContext& ctx, const sPos* p, sEulerData* pose);
float CalcScaleFromAffTrns(const sTrns* A, sEulerData*, sEulerData*);
// Direction angle in (−π/2, 3π/2).
float GetSlopeFromVector(sPos* v);

}  // namespace orv
