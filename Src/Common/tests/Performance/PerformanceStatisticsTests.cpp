/*
 * Checks the named stopwatches of PerformanceStatistics and the scope object that runs one in the
 * calling thread's engine context. A stopwatch keeps a single number per name: the start time
 * while it runs, then the elapsed seconds once it has ended. Most tests replace the clock with a
 * variable they set themselves, so results can be compared exactly.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Performance/PerformanceStatistics.h"
#include "Src/Common/TimeMachine.h"

namespace BV {

// Passes a clock on to PerformanceStatistics. The clock is static, so it serves every statistics
// object, including those inside thread contexts; nullptr brings back the engine clock.
struct PerformanceStatisticsClockForTests {
    static void set(PerformanceStatistics::Clock clock) { PerformanceStatistics::setClock(clock); }
};

namespace {

// A clock the test moves by hand, so elapsed times are exact.
double fakeNow = 0.0;

class PerformanceStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNow = 0.0;
        // The lambda captures nothing and reads the global, so the tests can move time after the
        // clock is installed.
        PerformanceStatisticsClockForTests::set([] { return fakeNow; });
    }
    // Without this, later tests in the same program would go on reading the frozen fake time.
    void TearDown() override { PerformanceStatisticsClockForTests::set(nullptr); }
};

TEST_F(PerformanceStatisticsTest, StopwatchLeavesElapsedSecondsAndRestartOverwrites) {
    PerformanceStatistics statistics;
    fakeNow = 2.0;
    statistics.beginStopwatch("trackFace");
    EXPECT_EQ(statistics.getPerformanceMap().at("trackFace"), 2.0) << "the start time while running";
    // 2.75 - 2.0 = 0.75. These values are exact in binary, which is why plain equality works here.
    fakeNow = 2.75;
    statistics.endStopwatch("trackFace", 9);
    EXPECT_EQ(statistics.getPerformanceMap().at("trackFace"), 0.75);
    fakeNow = 3.0;
    statistics.beginStopwatch("trackFace");
    EXPECT_EQ(statistics.getPerformanceMap().at("trackFace"), 3.0);
}

TEST_F(PerformanceStatisticsTest, WithoutASetClockStopwatchesReadTheEngineClock) {
    PerformanceStatisticsClockForTests::set(nullptr);
    PerformanceStatistics statistics;
    const double before = TimeMachine::_getAbsoluteTime();
    statistics.beginStopwatch("trackSLAM");
    const double after = TimeMachine::_getAbsoluteTime();
    // The engine clock never goes back, so the start lies between the readings around it.
    EXPECT_GE(statistics.getPerformanceMap().at("trackSLAM"), before);
    EXPECT_LE(statistics.getPerformanceMap().at("trackSLAM"), after);
}

TEST_F(PerformanceStatisticsTest, OnlyExactKnownNamesStart) {
    PerformanceStatistics statistics;
    for (const char* name : {"trackFaces", "trackFac", "TrackFace", "", "unknownStep"})
        statistics.beginStopwatch(name);
    // Ending a known stopwatch that was never started must not create an entry either.
    statistics.endStopwatch("trackSLAM");
    EXPECT_TRUE(statistics.getPerformanceMap().empty());
    for (const char* name :
         {"trackFace", "trackSLAM", "trackCompass", "trackGeoData", "trackQuorcode", "trackLocation", "trackUserData",
          "buildHistogram", "update3DAvatoon", "trackDeviceMotion", "trackNaturalFeature"})
        statistics.beginStopwatch(name);
    EXPECT_EQ(statistics.getPerformanceMap().size(), 11u);
}

TEST_F(PerformanceStatisticsTest, ScopeOverrideRunsTheCurrentContextsStopwatch) {
    fakeNow = 100.0;
    {
        // Without a provider: the calling thread's engine context, made on first use.
        ProfilingMarkerScopeStatisticsOverride scope("trackFace");
        fakeNow = 100.5;
    }
    // The reference stays in use below, to show that the other thread's work leaves this map
    // untouched.
    const auto& ownMap = BrevantCoreContext::getContext(false)->getPerformanceStatistics().getPerformanceMap();
    ASSERT_EQ(ownMap.count("trackFace"), 1u);
    EXPECT_EQ(ownMap.at("trackFace"), 0.5) << "elapsed seconds, not a start time";

    // Another thread's scope runs that thread's own context, made there on first use.
    std::thread([] {
        // fakeNow is a plain double shared by both threads. That works because this thread waits
        // in join() for as long as the other one runs.
        fakeNow = 200.0;
        {
            ProfilingMarkerScopeStatisticsOverride scope("trackSLAM");
            const auto& map = BrevantCoreContext::getContext(false)->getPerformanceStatistics().getPerformanceMap();
            EXPECT_EQ(map.at("trackSLAM"), 200.0) << "the start time while running";
            fakeNow = 200.25;
        }
        const auto& map = BrevantCoreContext::getContext(false)->getPerformanceStatistics().getPerformanceMap();
        // One entry only: the "trackFace" timed on the first thread must not show up in this
        // thread's map.
        ASSERT_EQ(map.size(), 1u);
        EXPECT_EQ(map.at("trackSLAM"), 0.25);
    }).join();
    EXPECT_EQ(ownMap.count("trackSLAM"), 0u) << "another thread's stopwatch ran in this thread's context";
    EXPECT_EQ(ownMap.at("trackFace"), 0.5);
}

}  // namespace
}  // namespace BV
