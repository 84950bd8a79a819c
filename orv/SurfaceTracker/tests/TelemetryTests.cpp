#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/Telemetry.h"

using namespace orv;

namespace {

TEST(SurfaceTelemetry, TimersKeepLastTotalMeanAndMax) {
    auto ctx = CreateOrvalisContext();
    StartTimer(*ctx, 4, 1'000'000);
    EXPECT_DOUBLE_EQ(StopTimer(*ctx, 4, 1'010'000), 10.0);
    StartTimer(*ctx, 4, 5'000'000'000);  // past the 32-bit microsecond range
    EXPECT_DOUBLE_EQ(StopTimer(*ctx, 4, 5'000'030'000), 30.0);
    const sTimerRec& r = GetTimersMem(*ctx)[4];
    EXPECT_EQ(r.lastMs, 30.0f);
    EXPECT_EQ(r.totalMs, 40.0f);
    EXPECT_EQ(r.meanMs, 20.0f);
    EXPECT_EQ(r.maxMs, 30.0f);
    EXPECT_EQ(r.count, 2);
    InitTimers(*ctx);
    EXPECT_EQ(ctx->frequencyTicksPerSecs, 1000.0);
    EXPECT_EQ(GetTimersMem(*ctx)[4].count, 2);  // the figures survive a re-init
    // Each context keeps its own timers.
    auto other = CreateOrvalisContext();
    EXPECT_EQ(GetTimersMem(*other)[4].count, 0);
    EXPECT_GE(MonotonicMicros(), 0);
}

TEST(SurfaceTelemetry, SectionsCarryTheWorkingBundle) {
    sRtdpInPrms1 in{};
    auto ctx = SurfaceFixtures::posedContext(in, 1280, 720, 1000.0f, 150.0f);
    sTelem1 telem{};
    ctx->telemetry = &telem;
    sKltImgBundle* w = ctx->workBundle;
    sKltImgBundle* g = &ctx->bundles[2];
    sKltImgBundle* r = &ctx->bundles[3];
    ctx->regBundle = g;
    ctx->refBundle = r;
    g->features[5] = sPos{3, 4, 1};
    g->targets[0].range = 140.0f;
    r->frameIndex = 17;
    w->targets[0].grid[4] = sPos{11, 12, 1};
    w->targets[0].active = 1;
    w->targets[0].range = 160.0f;
    w->targets[0].userRangeRatio = 2.0f;
    w->targets[0].axes[3] = sPos{5, 6, 1};
    w->features[99] = sPos{7, 8, 1};
    w->featureCount = 77;
    ctx->lowQualityOut = 5;
    ctx->trackState = 1;
    ctx->ransacSample[2] = 42;
    in.targets[3].state = 2;
    in.targets[1].pos2Y = 9.5f;
    in.initWord = 1;
    AreaSaveTelemetry(*ctx);
    EXPECT_EQ(telem.out.targetAnchors[0].x, 11.0f);
    EXPECT_EQ(telem.out.targetAnchors[0].active, 1);
    EXPECT_EQ(telem.out.lowQualityOut, 1);
    EXPECT_EQ(telem.out.qualityFlagClear, 1);
    EXPECT_EQ(telem.workFeatures[99].y, 8.0f);
    EXPECT_EQ(telem.userRange, 320.0f);
    EXPECT_EQ(telem.stateWords[1], 1);
    EXPECT_EQ(telem.bestSample[2], 42);
    EXPECT_EQ(telem.targets[0].range, 160.0f);
    EXPECT_EQ(telem.regFeatures[5].x, 3.0f);
    EXPECT_EQ(telem.regRange, 140.0f);
    EXPECT_EQ(telem.refFrameIndex, 17);

    auto word = [&](int k) {
        float v;
        std::memcpy(&v, &telem.debugBlock[k], sizeof v);
        return v;
    };
    // Time values of 1.000 and 1.033 ms: an interval of 33 in microseconds.
    in.timestamp = 1.000f;
    SaveDebugTelemetry(*ctx);
    EXPECT_EQ(word(0), 626.0f);
    EXPECT_EQ(word(1), 11.0f);
    EXPECT_EQ(word(6), 12.0f);
    EXPECT_EQ(word(11), 1.0f);
    EXPECT_EQ(word(18), 9.5f);
    EXPECT_EQ(telem.debugBlock[22 + 3], 2);  // a state word, not 2.0
    EXPECT_EQ(word(29), 17.0f);              // R's frame index, from the record
    EXPECT_EQ(word(31), 77.0f);
    // Axes point 3: after 35 words, three words a point.
    EXPECT_EQ(word(35 + 9), 5.0f);
    EXPECT_EQ(word(35 + 11), 1.0f);  // the valid word, as a float
    const int interval = 35 + 36 + 3 + 1;
    EXPECT_EQ(word(interval), 0.0f);
    in.timestamp = 1.033f;
    telem.trackingFlag = 1;
    SaveDebugTelemetry(*ctx);
    EXPECT_EQ(word(interval + 1), 1.0f);  // the tracking flag, as a float
    EXPECT_FLOAT_EQ(word(interval), 33.0f);
    EXPECT_EQ(word(interval + 2 + 99 * 3), 7.0f);

    // Before a frame has bound its records there is nothing to write into.
    std::vector<unsigned char> written(sizeof telem);
    std::memcpy(written.data(), &telem, sizeof telem);
    for (int unbound = 0; unbound < 5; ++unbound) {
        ctx->telemetry = unbound == 0 ? nullptr : &telem;
        ctx->workBundle = unbound == 1 ? nullptr : w;
        ctx->input = unbound == 2 ? nullptr : &in;
        ctx->regBundle = unbound == 3 ? nullptr : g;
        ctx->refBundle = unbound == 4 ? nullptr : r;
        AreaSaveTelemetry(*ctx);
        if (unbound < 3)
            SaveDebugTelemetry(*ctx);
    }
    EXPECT_EQ(0, std::memcmp(written.data(), &telem, sizeof telem));
}

}  // namespace
