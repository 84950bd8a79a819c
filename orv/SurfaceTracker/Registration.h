#pragma once
// The registration step of a frame: initialise the area, track the frame
// against its reference, re-register against an older keyframe after the
// camera moved and stopped, relocate targets the host moved, or, while
// tracking is lost, recover against the stored keyframe of closest
// orientation; then the camera translation, quality state and histories.

#include "orv/SurfaceTracker/Context.h"

namespace orv {

namespace RegistrationConstants {
inline constexpr float FAR_ANGLES = 375769.0f;
inline constexpr int MIN_KEYFRAME_AGE = 31;
inline constexpr float MATCH_HEIGHT_CHANGE = 0.05f;
inline constexpr int MIN_MATCH_TRACKED = 51;
inline constexpr int MIN_MATCH_INLIERS = 31;
inline constexpr int MIN_RECOVERY_INLIERS = 21;
inline constexpr int RECOVERY_FRAMES = 4;
inline constexpr float RELOCATION_PIXELS = 10.0f;
inline constexpr float MOTION_SQ = 100.0f;
inline constexpr float MOTION_FACTOR = 3.0f;
inline constexpr float CONSISTENCY_SQ = 1.0f;
inline constexpr float STILL_DEGREES = 0.6f;
inline constexpr float SOFT_REPLACE_ROTATION = 71070.0f;
inline constexpr int LOST_KEYFRAMES = 4;
}  // namespace RegistrationConstants

int RegistrationMain(OrvalisContext& ctx);
void RegistrationInit(OrvalisContext& ctx, int);
int HandleMatch(OrvalisContext& ctx);
int RegistrationMatch(OrvalisContext& ctx);
void RegistrationTrk(OrvalisContext& ctx);
void RelocateAndReplaceTrkrsLogic(OrvalisContext& ctx, int force);
void RecoverTrkrLogic(OrvalisContext& ctx);
void SoftReplaceInitTarget(OrvalisContext& ctx, int t);
void SoftReplaceInitArea(OrvalisContext& ctx, sKltImgBundle* b);
void InvalidateRefFramesFromBndlr(OrvalisContext& ctx, int f);
void HandleTargetsReset(OrvalisContext& ctx);
bool IsCameraStable(OrvalisContext& ctx);

}  // namespace orv
