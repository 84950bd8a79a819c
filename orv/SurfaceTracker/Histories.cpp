/*
 * Keeps short per-frame records in fixed rings inside the context. Setters advance the index
 * before writing, so it rests on the newest entry, and getters pass it to RingSlot with k. Resets
 * fill whole rings and return the index to 0, so reads before the first push find defined values.
 * The gyro and target resets and the gyro push read ctx.input, which must be bound beforehand.
 */
#include "orv/SurfaceTracker/Histories.h"

namespace orv {

using namespace ContextConstants;

// Expects 0 ≤ i < n: with n = 4, 1 becomes 2 and 3 wraps to 0.
static int advance(int i, int n) { return i + 1 == n ? 0 : i + 1; }

void GyroHistoryReset(OrvalisContext& ctx) {
    const sRtdpInPrms1* in = ctx.input;
    // This is 0.6 degrees in radians, about 0.0105. Backing each axis off by it means the first
    // push with unchanged angles measures √3 · 0.6 ≈ 1.04 degrees, close to the speed of 1 filled
    // in below, instead of 0.
    const double offset = static_cast<double>(0.6f) * 3.141592653589793 / 180.0;
    const sRotAngles reset{static_cast<float>(in->angleX - offset), static_cast<float>(in->angleY - offset),
                           static_cast<float>(in->angleZ - offset)};
    for (int i = 0; i < GYRO_RING; ++i) {
        ctx.gyroAngles[i] = reset;
        ctx.gyroFocal[i] = in->focalLen;
        ctx.gyroSpeed[i] = 1.0f;
    }
    ctx.gyroIndex = 0;
}

void GyroHistorySet(OrvalisContext& ctx) {
    const sRtdpInPrms1* in = ctx.input;
    // The old index is kept because the speed compares the new slot with it.
    const int previous = ctx.gyroIndex;
    const int i = advance(previous, GYRO_RING);
    ctx.gyroIndex = i;
    ctx.gyroAngles[i] = sRotAngles{in->angleX, in->angleY, in->angleZ};
    ctx.gyroFocal[i] = in->focalLen;
    const float distance = EucDistAngles(&ctx.gyroAngles[i], &ctx.gyroAngles[previous]);
    // Radians to degrees, per push rather than per second: a turn of 0.01 becomes about 0.57.
    ctx.gyroSpeed[i] = static_cast<float>(static_cast<double>(distance) * 57.29577951308232);
}

// Points into the ring, so later pushes can change what the caller sees.
sRotAngles* GetGyros(OrvalisContext& ctx, int k) { return &ctx.gyroAngles[RingSlot(ctx.gyroIndex, k, GYRO_RING)]; }
float GetFocalLen(OrvalisContext& ctx, int k) { return ctx.gyroFocal[RingSlot(ctx.gyroIndex, k, GYRO_RING)]; }
float GetGyroVel(OrvalisContext& ctx, int k) { return ctx.gyroSpeed[RingSlot(ctx.gyroIndex, k, GYRO_RING)]; }

void CameraHeightHistoryReset(OrvalisContext& ctx, float h) {
    for (float& slot : ctx.heightHistory)
        slot = h;
    ctx.heightIndex = 0;
}

void CameraHeightHistorySet(OrvalisContext& ctx, float h) {
    ctx.heightIndex = advance(ctx.heightIndex, HEIGHT_RING);
    ctx.heightHistory[ctx.heightIndex] = h;
}

float CameraHeightHistoryGet(OrvalisContext& ctx, int k) {
    return ctx.heightHistory[RingSlot(ctx.heightIndex, k, HEIGHT_RING)];
}

void DoubleInliersHistoryReset(OrvalisContext& ctx, int n) {
    for (float& slot : ctx.doubleInliersHistory)
        slot = static_cast<float>(n);
    ctx.doubleInliersIndex = 0;
}

void DoubleInliersHistorySet(OrvalisContext& ctx, int n) {
    ctx.doubleInliersIndex = advance(ctx.doubleInliersIndex, INLIER_RING);
    ctx.doubleInliersHistory[ctx.doubleInliersIndex] = static_cast<float>(n);
}

void VelHistoryReset(OrvalisContext& ctx) {
    for (int i = 0; i < VELOCITY_RING; ++i) {
        ctx.velocityX[i] = 0.0f;
        ctx.velocityY[i] = 0.0f;
    }
    // The means are cleared with the samples so that they agree.
    ctx.meanVelocityX = 0.0f;
    ctx.meanVelocityY = 0.0f;
    ctx.velocityIndex = 0;
}

// Records the status as it stands, so it must be settled for the frame before this call.
void LowQualityFlagHistorySet(OrvalisContext& ctx) {
    ctx.lowQualityIndex = advance(ctx.lowQualityIndex, LOW_QUALITY_RING);
    ctx.lowQualityFlags[ctx.lowQualityIndex] = ctx.lowQualityStatus;
}

int GetLowQualityFlag(OrvalisContext& ctx, int k) {
    return ctx.lowQualityFlags[RingSlot(ctx.lowQualityIndex, k, LOW_QUALITY_RING)];
}

void TargetHistoryReset(OrvalisContext& ctx) {
    for (auto& slot : ctx.targetHistory)
        for (sPos& p : slot)
            p = sPos{0.0f, 0.0f, 0};
    ctx.targetHistoryIndex = 0;
    const sRtdpInPrms1* in = ctx.input;
    // Targets in state 0 keep the cleared, invalid entry; the others start with their input
    // position in every slot.
    for (auto& slot : ctx.targetHistory)
        for (int t = 0; t < KltConstants::TARGET_COUNT; ++t)
            if (in->targets[t].state != 0)
                slot[t] = sPos{in->targets[t].posX, in->targets[t].posY, 1};
}

// Copies grid[4] with its valid flag, whatever the target's state, so the work bundle's targets
// must be up to date first.
void TargetHistorySet(OrvalisContext& ctx) {
    ctx.targetHistoryIndex = advance(ctx.targetHistoryIndex, TARGET_RING);
    for (int t = 0; t < KltConstants::TARGET_COUNT; ++t)
        ctx.targetHistory[ctx.targetHistoryIndex][t] = ctx.workBundle->targets[t].grid[4];
}

sPos* GetTargetPos(OrvalisContext& ctx, int k, int t) {
    return &ctx.targetHistory[RingSlot(ctx.targetHistoryIndex, k, TARGET_RING)][t];
}

}  // namespace orv
