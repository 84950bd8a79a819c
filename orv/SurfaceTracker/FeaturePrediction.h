#pragma once
// Before a frame is tracked: its bundle is chosen and prepared, and the
// reference features are predicted in it from the device orientation of both
// frames. For a zoom or a recovery the reference (or working) image is first
// warped into the spare bundle so that like is tracked against like.

#include "orv/SurfaceTracker/Context.h"

namespace orv {

namespace PredictionConstants {
inline constexpr float MAX_CENTRE_SHIFT = 20.0f;
inline constexpr float KEEP_BUNDLE_BELOW = 10.0f;
inline constexpr int UNUSED_FRAME_LIMIT = 999999;
inline constexpr int STALE_FRAMES = 15;
inline constexpr int CORNER_STEP = 100;
inline constexpr int RECOVERY_OFFSET_STEP = 5;
inline constexpr int RECOVERY_OFFSET_MAX = 10;
inline constexpr int RECOVERY_HALF_SIZE = 5;
inline constexpr float ANGLE_LIMIT = 0.08726646f;
inline constexpr float RATIO_HIGH = 1.1f;
inline constexpr float RATIO_LOW = 0.9090909f;
inline constexpr float FOCAL_HIGH = 1.01f;
inline constexpr float FOCAL_LOW = 0.990099f;
}  // namespace PredictionConstants

void UpdateParamsBeforeTracking(OrvalisContext& ctx);
void UpdateBndlrPointers(OrvalisContext& ctx);
void UpdateFeatureListPred(OrvalisContext& ctx, sPos* out);
void SetFeatureRefInDstZoomIn(OrvalisContext& ctx, sPos* out);
void SetFeatureRefInDstZoomOut(OrvalisContext& ctx, sPos* out);
void SetFeatureListPred(OrvalisContext& ctx, sPos* out);
// Warps src's level 0 into dst's by the perspective map of four pixel pairs;
// pixels that map outside src become 0. A level 0 without pixels is left as is.
void myWarp(sKltImgBundle* src, sKltImgBundle* dst, sPos* srcPts, sPos* dstPts);
bool CondForSoftReplace(OrvalisContext& ctx);

}  // namespace orv
