#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/FrameParameters.h"
#include "orv/SurfaceTracker/KltPyramid.h"
#include "orv/SurfaceTracker/Telemetry.h"
#include "orv/SurfaceTracker/internal/TimerInspection.h"

using namespace orv;

namespace {

TEST(SurfaceTelemetry, TimersKeepLastTotalMeanAndMax) {
    // Timer 4 is no step's, so only this test moves it.
    const sTimerRec before = GetTimersMem()[4];
    TimerInspection::start(4, 1000.0);
    EXPECT_DOUBLE_EQ(TimerInspection::stop(4, 1010.0), 10.0);
    TimerInspection::start(4, 5000.0);
    EXPECT_DOUBLE_EQ(TimerInspection::stop(4, 5030.0), 30.0);
    const sTimerRec& r = GetTimersMem()[4];
    EXPECT_EQ(&r, &TimersMem[4]);
    EXPECT_EQ(r.lastMs, 30.0f);
    EXPECT_EQ(r.totalMs, before.totalMs + 40.0f);
    EXPECT_EQ(r.count, before.count + 2);
    EXPECT_EQ(r.meanMs, r.totalMs / static_cast<float>(r.count));
    EXPECT_EQ(r.maxMs, std::max(before.maxMs, 30.0f));
    InitTimers();
    EXPECT_EQ(frequency_TicksPerSecs, 1000.0);
    EXPECT_EQ(GetTimersMem()[4].count, before.count + 2);  // the figures survive a re-init
    // A timer never started measures from the clock's origin.
    EXPECT_EQ(GetTimersMem()[34].startMs, 0.0);
    EXPECT_DOUBLE_EQ(TimerInspection::stop(34, 25.0), 25.0);
    EXPECT_GE(TimerInspection::nowMs(), 0.0);
    // The public pair reads the same clock: its start replaces any earlier one.
    TimerInspection::start(33, 1e12);
    StartTimer(33);
    const double d = StopTimer(33);
    EXPECT_GE(d, 0.0);
    EXPECT_EQ(GetTimersMem()[33].lastMs, static_cast<float>(d));
}

TEST(SurfaceTelemetry, TrackersShareTheTimersAndThePreviousFrameTime) {
    sRtdpInPrms1 inA{}, inB{};
    auto a = SurfaceFixtures::posedContext(inA, 1280, 720, 1000.0f, 150.0f);
    auto b = SurfaceFixtures::posedContext(inB, 1280, 720, 1000.0f, 150.0f);
    sTelem1 telemA{}, telemB{};
    SetGlobalPrms(*a, &inA, &telemA);
    SetGlobalPrms(*b, &inB, &telemB);
    EXPECT_EQ(telemA.timers, static_cast<void*>(TimersMem));
    EXPECT_EQ(telemB.timers, telemA.timers);
    // A pyramid built by either tracker counts in the one record.
    const cv::Mat frame = SurfaceFixtures::valueNoise(1280, 720, 24, 3);
    const int32_t built = TimersMem[TelemetryConstants::TIMER_PYRAMID].count;
    BuildPyramid(*a, frame.data, a->workBundle);
    BuildPyramid(*b, frame.data, b->workBundle);
    EXPECT_EQ(TimersMem[TelemetryConstants::TIMER_PYRAMID].count, built + 2);
    // One tracker's frame interval runs from the other's last frame.
    const int interval = 35 + 36 + 3 + 1;
    auto word = [&](const sTelem1& t, int k) {
        float v;
        std::memcpy(&v, &t.debugBlock[k], sizeof v);
        return v;
    };
    inA.timestamp = 7.000f;
    SaveDebugTelemetry(*a);
    inB.timestamp = 7.050f;
    SaveDebugTelemetry(*b);
    EXPECT_NEAR(word(telemB, interval), 50.0f, 0.01f);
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
    // The first call of the process writes 0, so that runs in a fresh one.
    const int interval = 35 + 36 + 3 + 1;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            in.timestamp = 1.000f;
            SaveDebugTelemetry(*ctx);
            const bool first = word(interval) == 0.0f;
            in.timestamp = 1.033f;
            SaveDebugTelemetry(*ctx);
            std::exit(first && std::fabs(word(interval) - 33.0f) < 1e-3f ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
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
    in.timestamp = 1.033f;
    telem.trackingFlag = 1;
    SaveDebugTelemetry(*ctx);
    EXPECT_EQ(word(interval + 1), 1.0f);  // the tracking flag, as a float
    EXPECT_FLOAT_EQ(word(interval), 33.0f);
    EXPECT_EQ(word(interval + 2 + 99 * 3), 7.0f);
}

}  // namespace
