#pragma once
// How far the frame can be trusted: the image-quality grade ring, the
// per-frame low-quality status and the output flag the facade reports; the
// camera's translation over the floor relative to the main target; and the
// zoom handling that restarts the area at zoom-corrected target positions
// when tracking did not survive a change of focal length.

#include "orv/SurfaceTracker/Context.h"

namespace orv {

namespace QualityConstants {
inline constexpr int SHARP_GRADE = 100;
inline constexpr int QUALITY_MARGIN = 20;
inline constexpr int FLAG_LOOKBACK = 5;
inline constexpr int STILL_BIG_ERRORS = 10;
inline constexpr float AXIS_RATIO_LOW_QUALITY = 1.06f;
inline constexpr float AXIS_RATIO_BAD = 1.15f;
inline constexpr float MOVE_CM = 10.0f;
inline constexpr float STILL_MOVE_CM = 5.0f;
inline constexpr int OUT_WINDOW = 10;
inline constexpr int OUT_SUM = 4;
inline constexpr float ZOOM_HEIGHT_CHANGE = 0.1f;
inline constexpr int32_t STATUS_FINE = 0;
inline constexpr int32_t STATUS_LOW = 1;
inline constexpr int32_t STATUS_BAD = 5;
}  // namespace QualityConstants

void SetImgQltyGr(OrvalisContext& ctx, int grade);
void ResetImgQltyGr(OrvalisContext& ctx, int grade);
float GetImgQltyGr(OrvalisContext& ctx, int age);
void CalcLowQualityStatus(OrvalisContext& ctx);
void CalcTrkLowQualityOutFlag(OrvalisContext& ctx);
void SetCameraSixdofTranslation(OrvalisContext& ctx);
void CalcTranslationVec(OrvalisContext& ctx, sPos* p, float focal, float* rotation, float height, sPos3D* out);
void HandleZoomTrkFail(OrvalisContext& ctx, sRtdpInPrms1* in);

}  // namespace orv
