#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Performance/PerformanceStatistics.h"
#include "Src/Common/TimeMachine.h"

namespace BV {
namespace {

double secondsSince(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

TEST(PerformanceStatistics, StopwatchLeavesElapsedSecondsAndRestartOverwrites) {
    PerformanceStatistics statistics;
    const auto outer = std::chrono::steady_clock::now();
    statistics.beginStopwatch("trackFace");
    const double start = statistics.getPerformanceMap().at("trackFace");
    statistics.endStopwatch("trackFace", 9);
    const double elapsed = statistics.getPerformanceMap().at("trackFace");
    EXPECT_GE(elapsed, 0.0);
    EXPECT_LE(elapsed, secondsSince(outer));  // no longer than the calls around it took
    statistics.beginStopwatch("trackFace");
    EXPECT_GE(statistics.getPerformanceMap().at("trackFace"), start);
}

TEST(PerformanceStatistics, OnlyExactKnownNamesStart) {
    PerformanceStatistics statistics;
    for (const char* name : {"trackFaces", "trackFac", "TrackFace", "", "unknownStep"})
        statistics.beginStopwatch(name);
    statistics.endStopwatch("trackSLAM");
    EXPECT_TRUE(statistics.getPerformanceMap().empty());
    for (const char* name :
         {"trackFace", "trackSLAM", "trackCompass", "trackGeoData", "trackQuorcode", "trackLocation", "trackUserData",
          "buildHistogram", "update3DAvatoon", "trackDeviceMotion", "trackNaturalFeature"})
        statistics.beginStopwatch(name);
    EXPECT_EQ(statistics.getPerformanceMap().size(), 11u);
}

TEST(PerformanceStatistics, ScopeOverrideRunsTheCurrentContextsStopwatch) {
    static PerformanceStatistics current;
    TimeMachine::_getAbsoluteTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a start time is now >= 0.1 s
    auto outer = std::chrono::steady_clock::now();
    {
        // Without a provider: the calling thread's engine context, made on first use.
        ProfilingMarkerScopeStatisticsOverride scope("trackFace");
    }
    double scopeSeconds = secondsSince(outer);
    const auto& ownMap = BrevantCoreContext::getContext(false)->getPerformanceStatistics().getPerformanceMap();
    ASSERT_EQ(ownMap.count("trackFace"), 1u);
    EXPECT_GE(ownMap.at("trackFace"), 0.0);
    EXPECT_LE(ownMap.at("trackFace"), scopeSeconds);  // elapsed seconds, not a start time

    PerformanceStatistics::setCurrentProvider([] { return &current; });
    outer = std::chrono::steady_clock::now();
    {
        ProfilingMarkerScopeStatisticsOverride scope("trackSLAM");
        EXPECT_GE(current.getPerformanceMap().at("trackSLAM"), 0.0);  // start time while running
    }
    scopeSeconds = secondsSince(outer);
    PerformanceStatistics::setCurrentProvider(nullptr);
    ASSERT_EQ(current.getPerformanceMap().size(), 1u);
    EXPECT_LE(current.getPerformanceMap().at("trackSLAM"), scopeSeconds);
}

}  // namespace
}  // namespace BV
