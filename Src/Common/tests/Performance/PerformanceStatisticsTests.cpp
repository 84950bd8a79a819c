#include <gtest/gtest.h>

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Performance/PerformanceStatistics.h"
#include "Src/Common/TimeMachine.h"

namespace BV {
namespace {

// A clock the test moves by hand, so elapsed times are exact.
double fakeNow = 0.0;

class PerformanceStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNow = 0.0;
        PerformanceStatistics::setClock([] { return fakeNow; });
    }
    void TearDown() override {
        PerformanceStatistics::setClock(nullptr);
        PerformanceStatistics::setCurrentProvider(nullptr);
    }
};

TEST_F(PerformanceStatisticsTest, StopwatchLeavesElapsedSecondsAndRestartOverwrites) {
    PerformanceStatistics statistics;
    fakeNow = 2.0;
    statistics.beginStopwatch("trackFace");
    EXPECT_EQ(statistics.getPerformanceMap().at("trackFace"), 2.0) << "the start time while running";
    fakeNow = 2.75;
    statistics.endStopwatch("trackFace", 9);
    EXPECT_EQ(statistics.getPerformanceMap().at("trackFace"), 0.75);
    fakeNow = 3.0;
    statistics.beginStopwatch("trackFace");
    EXPECT_EQ(statistics.getPerformanceMap().at("trackFace"), 3.0);
}

TEST_F(PerformanceStatisticsTest, WithoutASetClockStopwatchesReadTheEngineClock) {
    PerformanceStatistics::setClock(nullptr);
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
    statistics.endStopwatch("trackSLAM");
    EXPECT_TRUE(statistics.getPerformanceMap().empty());
    for (const char* name :
         {"trackFace", "trackSLAM", "trackCompass", "trackGeoData", "trackQuorcode", "trackLocation", "trackUserData",
          "buildHistogram", "update3DAvatoon", "trackDeviceMotion", "trackNaturalFeature"})
        statistics.beginStopwatch(name);
    EXPECT_EQ(statistics.getPerformanceMap().size(), 11u);
}

TEST_F(PerformanceStatisticsTest, ScopeOverrideRunsTheCurrentContextsStopwatch) {
    static PerformanceStatistics current;
    fakeNow = 100.0;
    {
        // Without a provider: the calling thread's engine context, made on first use.
        ProfilingMarkerScopeStatisticsOverride scope("trackFace");
        fakeNow = 100.5;
    }
    const auto& ownMap = BrevantCoreContext::getContext(false)->getPerformanceStatistics().getPerformanceMap();
    ASSERT_EQ(ownMap.count("trackFace"), 1u);
    EXPECT_EQ(ownMap.at("trackFace"), 0.5) << "elapsed seconds, not a start time";

    PerformanceStatistics::setCurrentProvider([] { return &current; });
    fakeNow = 200.0;
    {
        ProfilingMarkerScopeStatisticsOverride scope("trackSLAM");
        EXPECT_EQ(current.getPerformanceMap().at("trackSLAM"), 200.0) << "the start time while running";
        fakeNow = 200.25;
    }
    PerformanceStatistics::setCurrentProvider(nullptr);
    ASSERT_EQ(current.getPerformanceMap().size(), 1u);
    EXPECT_EQ(current.getPerformanceMap().at("trackSLAM"), 0.25);
    EXPECT_EQ(ownMap.at("trackFace"), 0.5) << "the provider's statistics ran instead of the context's";
}

}  // namespace
}  // namespace BV
