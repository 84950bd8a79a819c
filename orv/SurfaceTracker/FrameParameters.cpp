/*
 * Sets up what a frame and the tracker rest on. SetGlobalPrms runs per frame and derives the
 * camera matrix, external targets and a cleared telemetry record from the input. The other
 * functions set the tracking thresholds, divide each bundle's memory into its pyramid images and
 * empty the feature lists. The sizes they use come from the context's frame size, which must be
 * set first.
 */
#include "orv/SurfaceTracker/FrameParameters.h"

#include <cstring>

#include "orv/SurfaceTracker/Histories.h"
#include "orv/SurfaceTracker/Telemetry.h"

namespace orv {

void SetGlobalPrms(OrvalisContext& ctx, sRtdpInPrms1* in, sTelem1* telem) {
    // Keeps the pointer, not a copy, so the input structure must outlive the frame's processing.
    ctx.input = in;
    ctx.telemetry = telem;
    const float f = in->focalLen;
    // The centre is halved in whole pixels: a width of 641 gives 320.
    const float cx = static_cast<float>(ctx.frameWidth >> 1);
    const float cy = static_cast<float>(ctx.frameHeight >> 1);
    const float K[9] = {f, 0.0f, cx, 0.0f, f, cy, 0.0f, 0.0f, 1.0f};
    std::memcpy(ctx.intrinsics, K, sizeof K);
    InvMat3x3(ctx.intrinsics, ctx.intrinsicsInv);
    ctx.statusWord = 0;
    std::memset(static_cast<void*>(telem), 0, sizeof *telem);
    // The record carries the step timers' figures for the debug consumers.
    telem->timers = GetTimersMem();
    ctx.externalTargetSet = 0;
    for (int t = 0; t < KltConstants::TARGET_COUNT; ++t) {
        const sTargetInPrms1& target = in->targets[t];
        // State 2 takes its position from the pos2 fields; in other states the slot is marked
        // invalid, so no target from an earlier frame remains.
        if (target.state == 2) {
            ctx.externalTargets[t] = sPos{target.pos2X, target.pos2Y, 1};
            ctx.externalTargetSet = 1;
        } else {
            ctx.externalTargets[t] = sPos{0.0f, 0.0f, 0};
        }
    }
    // Taken over at initialisation and then held, so a change of the flag in mid-run waits for the
    // next one.
    if (in->initWord == 0)
        ctx.angleOffsetFlag = in->angleOffsetFlag;
    GyroHistorySet(ctx);
}

bool IsButterFlyMode(OrvalisContext& ctx) { return (ctx.input->modeWord & ContextConstants::MODE_BUTTERFLY) != 0; }

// The border of 16 equals what KLTUpdateTCBorder computes for two levels and a factor of 4. The
// level sizes are a quarter of the frame, 160×120 for 640×480, and must match the images laid out
// by InitImgMem.
void InitTcPrms(OrvalisContext& ctx, KLT_TrackingContextRec* tc, int butterfly) {
    tc->minDistance = butterfly != 0 ? 4 : 7;
    tc->minEigenvalue = 1;
    tc->minDeterminant = 0.01f;
    tc->minDisplacement = 0.1f;
    tc->maxIterations = 10;
    tc->maxResidue = 10.0f;
    tc->borderX = 16;
    tc->borderY = 16;
    tc->pyramidLevels = 2;
    tc->subsampling = 4;
    tc->levelWidth = ctx.frameWidth >> 2;
    tc->levelHeight = ctx.frameHeight >> 2;
}

static sKltImg imageAt(float* data, int width, int height) { return sKltImg{width, height, data}; }

void InitImgMem(OrvalisContext& ctx) {
    using namespace KltConstants;
    // A side under four pixels gives images of width or height 0: they hold no
    // pixels, and every filter and search reads and writes none of them.
    const int w0 = ctx.frameWidth >> 2, h0 = ctx.frameHeight >> 2;
    const int w1 = ctx.frameWidth >> 4, h1 = ctx.frameHeight >> 4;
    for (int b = 0; b < ALL_BUNDLES; ++b) {
        sKltImgBundle& bundle = ctx.bundles[b];
        float* memory = ctx.imageMemory[b];
        bundle.frameIndex = -1;
        bundle.refValid = 0;
        bundle.img0 = imageAt(memory, w0, h0);
        // Planes start at offsets fixed by the largest allowed size, so a smaller frame leaves
        // gaps between them but moves nothing. Rows within a plane are packed at the actual width.
        bundle.gradX0 = imageAt(memory + MAX_LEVEL0_PIXELS, w0, h0);
        bundle.gradY0 = imageAt(memory + 2 * MAX_LEVEL0_PIXELS, w0, h0);
        float* level1 = memory + 3 * MAX_LEVEL0_PIXELS;
        bundle.img1 = imageAt(level1, w1, h1);
        bundle.gradX1 = imageAt(level1 + MAX_LEVEL1_PIXELS, w1, h1);
        bundle.gradY1 = imageAt(level1 + 2 * MAX_LEVEL1_PIXELS, w1, h1);
    }
    ctx.workBundle = &ctx.bundles[0];
    ctx.prevBundle = nullptr;
    ctx.lastTrackedBundle = nullptr;
    ctx.refBundle = nullptr;
    ctx.regBundle = nullptr;
    // The bundle just past the bank, so work on it doesn't take one of the bank's slots.
    ctx.warpBundle = &ctx.bundles[BANK_BUNDLES];
    ctx.bundleRotationValue = 10000.0f;
}

// Covers the bank's bundles; the warp bundle's list isn't touched.
void InitFeaturesLists(OrvalisContext& ctx) {
    for (int b = 0; b < KltConstants::BANK_BUNDLES; ++b)
        for (sPos& p : ctx.bundles[b].features)
            p = sPos{-1.0f, -1.0f, 0};
}

void KLTUpdateTCBorder(KLT_TrackingContextRec* tc) {
    const int levels = tc->pyramidLevels;
    const int s = tc->subsampling;
    int border = 5;
    if (levels >= 2) {
        int n = 2;
        int scale = 1;
        for (int i = 0; i < levels - 1; ++i) {
            // Adding 0.99 before truncation rounds quarters up: 1.25 becomes 2, while a whole 1
            // stays 1. For two levels and a factor of 4, n goes from 2 to 1 and the border is (1 +
            // 3) · 4 = 16; a single level keeps 5.
            n = static_cast<int>(static_cast<double>(static_cast<float>(n + 2) / static_cast<float>(s)) + 0.99);
            scale *= s;
        }
        border = (n + 3) * scale;
    }
    tc->borderX = border;
    tc->borderY = border;
}

void ImgBuffInit() {}
void InitializeGlobalMemImgHandler() {}
void ReleaseGlobalMemImgHandler() {}

}  // namespace orv
