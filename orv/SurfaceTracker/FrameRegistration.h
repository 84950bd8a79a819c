#pragma once
// The per-frame registration update: the robust projective fit of the
// working features to the reference features and its refinement, the floor's
// affine motion between the top-down views, the validity register, the
// targets and camera height, the prediction error and host-placed targets,
// then the failure tests. Also the closest-orientation reference search.

#include "orv/SurfaceTracker/Context.h"

namespace orv {

namespace FrameRegistrationConstants {
inline constexpr float RANSAC_SQ_ERROR = 9.0f;
inline constexpr int MIN_REFINED_INLIERS = 4;
inline constexpr int STABLE_AGE = 2;
inline constexpr float FAR_ANGLES = 375769.0f;
inline constexpr int OLD_REFERENCE_FRAMES = 30;
}  // namespace FrameRegistrationConstants

// Returns true when the update is accepted: more than four inliers and the
// further tests passed. numInliers is dst's inlier count.
bool UpdCameraHeight(OrvalisContext& ctx, sKltImgBundle* ref, sKltImgBundle* dst, int* numInliers, float* meanPredErr,
                     int stableMode);
void BuildWhightsForLevMar(OrvalisContext& ctx, int stableMode, float* w);
void CalcEagleEyeAffineTrnsFromDecomp(OrvalisContext& ctx, sEulerData* a, sEulerData* b, sTrns* H, sTrns* out);
// Mean |p − q| over the valid p; NaN when none is valid.
float CalcMeanPrjTransErr(const sPos* p, const sPos* q);
float CalcTrkrUserRangeRatio2(OrvalisContext& ctx, float x1, float y1, float x2, float y2, sEulerData* pose, float f);
void ShiftArrayLocation(OrvalisContext& ctx, float ax, float ay, float bx, float by, sPos* pts, sEulerData* pose,
                        sPos* out, int n);
sKltImgBundle* SearchForMatchingRef(OrvalisContext& ctx);
sKltImgBundle* SearchForMatchingRef2(OrvalisContext& ctx);

}  // namespace orv
