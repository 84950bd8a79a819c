/*
 * Feeds hand-made samples into ProfilingMarkerStats and StatsSession and compares the computed
 * figures and rendered output with values worked out by hand. Samples carry begin and end times,
 * from which finalize() fills the results; the JSON and binary forms are then read from the
 * finalized session. A figure whose samples are missing is reported as -1. The frame tests share
 * addFrames(), whose fixed 20 ms spacing makes expected times easy to derive.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "Src/Common/Profiling/StatsSession.h"
#include "testing/base/CommaLocale.h"

using namespace BV;

namespace {
// Sample times are nanoseconds, so this is one millisecond; the checked averages and load times
// are in milliseconds.
constexpr std::int64_t MS = 1000000;

struct CountingListener final : ProfilingStatsListener {
    void onSessionFinalized(StatsSession* session) override {
        ++calls;
        last = session;
    }
    int calls = 0;
    StatsSession* last = nullptr;
};

// `count` frames of `durationMs`, one every 20 ms from `start`.
void addFrames(StatsSession& session, int count, std::int64_t start, double durationMs = 10.0) {
    for (int i = 0; i < count; ++i) {
        // Frame i begins 20 * i ms after start. With the default duration, frame 5 from 0 runs
        // from 100 to 110 ms.
        const std::int64_t begin = start + i * 20 * MS;
        session.addSample("Frame", begin, begin + static_cast<std::int64_t>(durationMs * MS));
    }
}
}  // namespace

TEST(ProfilingMarkerStats, PercentilesAndTheSampleRing) {
    ProfilingMarkerStats stats;
    // The begins are deliberately out of order, 300, 100, 400 and 200 ms, so that the sorting by
    // begin can be observed.
    for (int ms : {3, 1, 4, 2})
        stats.addSample(ms * 100 * MS, ms * 100 * MS + ms * MS);
    stats.calculateStats();
    EXPECT_EQ(stats.sampleCount, 4u);
    EXPECT_DOUBLE_EQ(stats.averageMs, 2.5);
    // The sorted durations are 1, 2, 3, 4: the median is the upper of the two middle values, not
    // their mean. The variance is (2.25 + 0.25 + 0.25 + 2.25) / 4 = 1.25, divided by the full
    // count.
    EXPECT_DOUBLE_EQ(stats.p50Ms, 3.0);
    EXPECT_DOUBLE_EQ(stats.p90Ms, 4.0);
    EXPECT_NEAR(stats.stdevMs, std::sqrt(1.25), 1e-12);
    EXPECT_EQ(stats.samples.front().first, 100 * MS) << "sorted by begin";

    ProfilingMarkerStats one;
    one.addSample(0, 7 * MS);
    one.calculateStats();
    EXPECT_EQ(one.p50Ms, one.averageMs);
    EXPECT_EQ(one.p90Ms, one.averageMs);
    EXPECT_EQ(one.stdevMs, 0.0);

    ProfilingMarkerStats ring;
    // Begins run from 0 to 3001, so the last two samples wrap into slots 0 and 1 while slot 2
    // keeps its own. calculateStats() is not called, as its sorting would move the slots.
    for (std::size_t i = 0; i < ProfilingMarkerStats::MAX_SAMPLES + 2; ++i)
        ring.addSample(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i) + 1);
    ASSERT_EQ(ring.samples.size(), ProfilingMarkerStats::MAX_SAMPLES);
    EXPECT_EQ(ring.samples[0].first, 3000) << "the 3001st replaces the first";
    EXPECT_EQ(ring.samples[1].first, 3001);
    EXPECT_EQ(ring.samples[2].first, 2);
}

TEST(StatsSession, LensFiguresNeedElevenFramesAndALoad) {
    // A negative fpsWarm marks a case without warm figures; the value is tested for its sign.
    struct Case {
        int frames;
        bool load;
        double loadAndFive, fpsWarm;
    };
    // With 11 frames and a load, frame 5 begins at 100 + 100 ms and ends at 210 ms, counted from
    // the load's start at 0. Ten frames with a load give 0, whereas a missing load gives -1.
    for (const Case& c : {Case{10, true, 0.0, -1.0}, Case{11, false, -1.0, 50.0}, Case{11, true, 100.0 + 110.0, 50.0},
                          Case{0, false, -1.0, -1.0}}) {
        StatsSession session;
        session.setStartTime(0);
        if (c.load)
            session.addSample("LoadEffect:lens", 0, 100 * MS);
        addFrames(session, c.frames, 100 * MS);  // frames end 10 ms after each begin
        session.finalize(nullptr);
        const StatsResults& r = session.results;
        EXPECT_EQ(r.LoadTime, c.load ? 100.0 : -1.0) << c.frames;
        EXPECT_DOUBLE_EQ(r.LoadTimeAndFiveFrames, c.loadAndFive) << c.frames << " " << c.load;
        EXPECT_EQ(r.LoadTimeAndTwentyFrames, c.load && c.frames < 11 ? 0.0 : -1.0)
            << "twenty frames need 21 frames after the load";
        if (c.fpsWarm < 0) {
            EXPECT_EQ(r.FPSWarm, -1.0);
            EXPECT_EQ(r.LensFrame, -1.0);
            continue;
        }
        // One frame from the begin of frame 10 to the end of frame 10: 1 / 10 ms.
        EXPECT_NEAR(r.FPSWarm, 1.0 / 0.010, 1e-9);
        // Ten frames span nine 20 ms steps plus the 10 ms of the last one, which is 190 ms.
        EXPECT_NEAR(r.FPS, 10.0 / 0.190, 1e-9);
        EXPECT_DOUBLE_EQ(r.LensFrame, 10.0);
        EXPECT_DOUBLE_EQ(r.LensFrameStartup, 10.0);
        EXPECT_EQ(r.RatioSlowFrames, 0.0);
        EXPECT_EQ(r.ScriptFrameUpdate, -1.0);
    }

    StatsSession twenty;
    twenty.addSample("LoadEffect:lens", 0, 5 * MS);
    // These frames start together with the load instead of after it: frame 5 ends at 110 ms,
    // although the load itself took just 5 ms.
    addFrames(twenty, 30, 0);
    twenty.finalize(nullptr);
    // The first frame ending after the load start is frame 0: frame 20 ends at 410 ms.
    EXPECT_DOUBLE_EQ(twenty.results.LoadTimeAndFiveFrames, 110.0);
    EXPECT_DOUBLE_EQ(twenty.results.LoadTimeAndTwentyFrames, 410.0) << "its own frame, not the fifth";
}

TEST(StatsSession, ScriptTimeIsCountedPerFrameThatRanScripts) {
    StatsSession session;
    addFrames(session, 12, 0);
    session.addSample("ScriptUpdate", 1 * MS, 2 * MS);    // before the first frame ends: not counted
    session.addSample("ScriptUpdate", 21 * MS, 23 * MS);  // frame 1
    session.addSample("ScriptUpdate", 24 * MS, 25 * MS);  // frame 1 again
    session.addSample("ScriptUpdate", 41 * MS, 44 * MS);  // frame 2
    session.addSample("ScriptUpdate", 55 * MS, 56 * MS);  // between frames: counted, no frame
    // The first of these samples, 4 ms long, is left out of the warm average, so the result is 2
    // ms rather than 3.
    session.addSample("ApplyEffects", 0, 4 * MS);
    session.addSample("ApplyEffects", 20 * MS, 22 * MS);
    session.finalize(nullptr);
    // The counted time is 7 ms over the two frames that ran scripts, giving 3.5.
    EXPECT_DOUBLE_EQ(session.results.ScriptFrameUpdate, (2.0 + 1.0 + 3.0 + 1.0) / 2.0);
    EXPECT_DOUBLE_EQ(session.results.EngineUpdate, 2.0) << "warm average after the first";
    EXPECT_EQ(session.results.Tracking, -1.0);
}

TEST(StatsSession, FinalizesOnceWithoutOpenScopesAndRendersItsResults) {
    CountingListener listener;
    StatsSession session;
    EXPECT_EQ(session.getResultJSON(std::chrono::milliseconds(1)), "") << "not finalized: no wait for ever";
    // An open scope makes finalize() return without finishing or notifying, and the session can be
    // finalized later once the scope is gone.
    session.openAsyncScopes.push_back({3, "load", 0});
    session.finalize(&listener);
    EXPECT_FALSE(session.isFinalized());
    EXPECT_EQ(listener.calls, 0);
    session.openAsyncScopes.clear();

    session.addSample("A", 10, 17);
    session.addSample("A", 0, 5);
    session.finalize(&listener);
    session.finalize(&listener);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.last, &session);

    const std::vector<std::uint8_t> binary = session.getResultBinary();
    // The layout is a 4-byte name length, the name, a 4-byte sample count, then 8-byte durations,
    // low byte first, and four closing zero bytes. Durations 5 and 7 follow begin order, not the
    // order of adding, and are not scaled to milliseconds.
    EXPECT_EQ(binary, (std::vector<std::uint8_t>{1, 0, 0, 0, 'A', 2, 0, 0, 0, 5, 0, 0, 0, 0, 0,
                                                 0, 0, 7, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0}));

    StatsSession named;
    // The quotes and the newline must come out escaped, or the name would break the JSON string it
    // becomes.
    named.addSample("say \"hi\"\n", 0, MS);
    named.finalize(nullptr);
    const std::string json = named.getResultJSON();
    EXPECT_TRUE(json.starts_with("{\n\"LoadTime\":-1.000000,\n")) << json;
    EXPECT_NE(json.find("\"Recording\":false ,\"say \\\"hi\\\"\\n\":{\"samples\":1,\"average_ms\":1.000000"),
              std::string::npos)
        << json;
    EXPECT_TRUE(json.ends_with("}}"));
}

// The results go to the host as JSON: a decimal comma would make it unreadable.
TEST(StatsSession, ResultJsonNumbersIgnoreTheProcessLocale) {
    QuorTesting::CommaLocale comma;
    // Without an active comma locale the checks below would pass without testing anything.
    ASSERT_TRUE(comma.active());
    StatsSession session;
    session.addSample("Frame", 0, 3 * MS / 2);
    session.addSample("MLNetwork", 0, MS / 4);
    session.finalize(nullptr);
    const std::string json = session.getResultJSON();
    EXPECT_TRUE(json.starts_with("{\n\"LoadTime\":-1.000000,\n\"LoadTimeAndFiveFrames\":-1.000000,\n")) << json;
    EXPECT_NE(json.find("\"Recording\":false ,\"LensFirstFrame\":1.500000,\"MLNetwork\":0.250000"), std::string::npos)
        << json;
    EXPECT_NE(json.find(",\"Frame\":{\"samples\":1,\"average_ms\":1.500000,\"p50_ms\":1.500000,\"p90_ms\":1.500000,"
                        "\"stdev_ms\":0.000000}"),
              std::string::npos)
        << json;
    // The first comma must be the one ending the LoadTime line; a decimal comma in that number
    // would come earlier.
    EXPECT_EQ(json.find(','), json.find(",\n")) << "no decimal comma: " << json;
}
