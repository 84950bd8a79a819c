#pragma once
// Carrying the targets through the fitted frame-to-reference transform, the
// camera height re-estimated from the apparent size of the main target's
// circle, and the further tests that decide whether a frame update is
// credible.

#include "orv/SurfaceTracker/Context.h"

namespace orv {

namespace TargetTransferConstants {
inline constexpr int STABLE_INLIERS = 30;
inline constexpr int STABLE_ALL_INLIERS = 40;
inline constexpr int RELIABLE_INLIERS = 20;
inline constexpr float HEIGHT_JUMP_EXEMPT = 0.7f;
inline constexpr float AXIS_RATIO_LOW = 0.33333334f;
inline constexpr float AXIS_RATIO_HIGH = 3.0f;
inline constexpr float HEIGHT_RATIO_LOW = 0.86956525f;
inline constexpr float HEIGHT_RATIO_HIGH = 1.15f;
inline constexpr float RANGE_RATIO_LOW = 0.7692308f;
inline constexpr float RANGE_RATIO_HIGH = 1.3f;
inline constexpr int VALIDITY_GRACE_FRAMES = 10;
inline constexpr float BUTTERFLY_RADIUS_SQ = 28900.0f;
inline constexpr int BUTTERFLY_SUPPORT = 10;
inline constexpr int BUTTERFLY_GRACE_FRAMES = 11;
inline constexpr float BIG_ERROR_SQ = 25.0f;
inline constexpr int BIG_ERROR_MIN_FEATURES = 50;
inline constexpr float FAST_MEAN_SQ = 45.0f;
inline constexpr float FAST_VELOCITY_SQ = 75.0f;
}  // namespace TargetTransferConstants

void TransformTargets(OrvalisContext& ctx, sKltImgBundle* ref, sKltImgBundle* dst, int numInliers, int stableMode);
// True when the update passes.
bool MoreConds4Failure(OrvalisContext& ctx, sKltImgBundle* dst);
void CalcNumOfBigErrorFeatures(OrvalisContext& ctx);
void UpdateMainTargetMeanVelocity(OrvalisContext& ctx, sPos* v);
float UpdateTargetVelocity(OrvalisContext& ctx, sTarget* a, sTarget* b, float dt);
bool TargetVelocityHigh(OrvalisContext& ctx, sPos* mean, sPos* v, sPos* anchor);
// Longest ÷ shortest of the 180 diameters of a 360-point circle.
float CircleAxisRatio(const sPos* circle);
bool TestValidityOfTransformation(OrvalisContext& ctx, sKltImgBundle* b, float* ratio);
void SyntAnglesBecauseGyroIsBad(OrvalisContext& ctx);

}  // namespace orv
