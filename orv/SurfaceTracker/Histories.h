#pragma once
// The tracker's short per-frame rings. A push advances the write index
// (wrapping) and writes the newest slot; age 0 reads the newest entry.

#include "orv/SurfaceTracker/Context.h"

namespace orv {

// Slot of age k in a ring of n slots whose newest entry is at index i.
inline int RingSlot(int i, int k, int n) {
    const int slot = i - k;
    return slot < 0 ? slot + n : slot;
}

// Resets all slots to the current input's angles less 0.6° each, its focal
// length and speed 1.
void GyroHistoryReset(OrvalisContext& ctx);
// Pushes the current input's angles, focal length and the angular speed in
// degrees per frame.
void GyroHistorySet(OrvalisContext& ctx);
sRotAngles* GetGyros(OrvalisContext& ctx, int k);
float GetFocalLen(OrvalisContext& ctx, int k);
float GetGyroVel(OrvalisContext& ctx, int k);
void CameraHeightHistoryReset(OrvalisContext& ctx, float h);
void CameraHeightHistorySet(OrvalisContext& ctx, float h);
float CameraHeightHistoryGet(OrvalisContext& ctx, int k);
void DoubleInliersHistoryReset(OrvalisContext& ctx, int n);
void DoubleInliersHistorySet(OrvalisContext& ctx, int n);
void VelHistoryReset(OrvalisContext& ctx);
void LowQualityFlagHistorySet(OrvalisContext& ctx);
int GetLowQualityFlag(OrvalisContext& ctx, int k);
// Every slot holds the input's placed targets (state ≠ 0) at their first position.
void TargetHistoryReset(OrvalisContext& ctx);
// Pushes the anchors of the working bundle's five targets.
void TargetHistorySet(OrvalisContext& ctx);
sPos* GetTargetPos(OrvalisContext& ctx, int k, int t);

}  // namespace orv
