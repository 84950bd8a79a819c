#include "Src/Tracking/GraphTrackerRunner.h"
#include "Src/Tracking/tests/TestTrackers.h"

#include <gtest/gtest.h>

namespace BV::Tracking {
namespace {

using Testing::RunLog;
using Testing::TestTracker;
using Testing::TestTrackerConfig;
namespace Bit = TrackingRequirement;

class GraphTrackerRunnerTest : public ::testing::Test {
protected:
    std::shared_ptr<TestTracker> add(TestTrackerConfig config) {
        auto tracker = std::make_shared<TestTracker>(config, &log);
        trackers[config.bit] = tracker;
        return tracker;
    }
    void run(TrackingRequirements& satisfied) {
        GraphTrackerRunner().run(trackers, satisfied, nullptr, nullptr, &previous, &current, parameters);
    }

    RunLog log;
    TrackerRunMap trackers;
    TrackingData previous;
    TrackingData current;
    TrackingParameters parameters;
};

TEST_F(GraphTrackerRunnerTest, EmptyMapLeavesSatisfiedMaskAlone) {
    TrackingRequirements satisfied = 0x5;
    run(satisfied);
    EXPECT_EQ(satisfied, 0x5u);
}

TEST_F(GraphTrackerRunnerTest, RunsInDependencyOrderAndReportsEveryBit) {
    add({.bit = Bit::CAMERA_INFO, .dependencies = 0});
    add({.bit = Bit::IMAGE});
    add({.bit = Bit::DEPTH, .dependencies = Bit::IMAGE});
    add({.bit = Bit::MATTING, .dependencies = Bit::DEPTH, .async = true});
    add({.bit = Bit::LIGHT, .async = true});
    TrackingRequirements satisfied = Bit::FACE;
    run(satisfied);

    EXPECT_EQ(satisfied, Bit::FACE | Bit::CAMERA_INFO | Bit::IMAGE | Bit::DEPTH | Bit::MATTING | Bit::LIGHT);
    EXPECT_EQ(log.order().size(), 5u);
    EXPECT_EQ(log.positionOf(Bit::CAMERA_INFO), 0);
    EXPECT_LT(log.positionOf(Bit::CAMERA_INFO), log.positionOf(Bit::LIGHT));
    EXPECT_LT(log.positionOf(Bit::IMAGE), log.positionOf(Bit::DEPTH));
    EXPECT_LT(log.positionOf(Bit::DEPTH), log.positionOf(Bit::MATTING));
}

TEST_F(GraphTrackerRunnerTest, CallingThreadRunsItsShareHighestBitFirst) {
    add({.bit = Bit::CAMERA_INFO, .dependencies = 0});
    auto light = add({.bit = Bit::LIGHT});
    add({.bit = Bit::HISTOGRAM});
    TrackingRequirements satisfied = 0;
    run(satisfied);
    EXPECT_EQ(log.order(), (std::vector<TrackingRequirements>{Bit::CAMERA_INFO, Bit::HISTOGRAM, Bit::LIGHT}));
    EXPECT_EQ(light->ranOn, std::this_thread::get_id());
}

TEST_F(GraphTrackerRunnerTest, AsyncTrackerRunsOnThePoolAfterItsDependency) {
    add({.bit = Bit::CAMERA_INFO, .dependencies = 0});
    auto light = add({.bit = Bit::LIGHT, .async = true});
    TrackingRequirements satisfied = 0;
    run(satisfied);
    EXPECT_EQ(log.order(), (std::vector<TrackingRequirements>{Bit::CAMERA_INFO, Bit::LIGHT}));
    EXPECT_NE(light->ranOn, std::this_thread::get_id());
}

TEST_F(GraphTrackerRunnerTest, SatisfiedOrAbsentDependenciesDoNotHoldTrackersBack) {
    // CAMERA_INFO's data is there already; SLAM waits for a device-motion
    // tracker that takes no part; the optional-only tracker waits for nothing.
    auto cameraInfo = add({.bit = Bit::CAMERA_INFO, .dependencies = 0});
    auto slam = add({.bit = Bit::SLAM, .dependencies = Bit::DEVICE_MOTION});
    add({.bit = Bit::LIGHT, .dependencies = 0, .optionalDependencies = Bit::SLAM});
    TrackingRequirements satisfied = Bit::CAMERA_INFO;
    run(satisfied);
    EXPECT_EQ(cameraInfo->calls, 0);
    EXPECT_EQ(slam->calls, 1);
    EXPECT_EQ(log.order().size(), 2u);
}

TEST_F(GraphTrackerRunnerTest, FullySatisfiedMaskCallsNoTracker) {
    add({.bit = Bit::CAMERA_INFO, .dependencies = 0});
    add({.bit = Bit::LIGHT});
    TrackingRequirements satisfied = Bit::CAMERA_INFO | Bit::LIGHT;
    run(satisfied);
    EXPECT_TRUE(log.order().empty());
}

TEST_F(GraphTrackerRunnerTest, FirstFailureOfAWaveIsRethrownAfterTheWholeWave) {
    add({.bit = Bit::CAMERA_INFO, .dependencies = 0});
    add({.bit = Bit::LIGHT, .fails = true});
    add({.bit = Bit::HISTOGRAM, .async = true, .fails = true});
    auto next = add({.bit = Bit::DEPTH, .dependencies = Bit::LIGHT});
    TrackingRequirements satisfied = 0;
    try {
        run(satisfied);
        FAIL() << "the failure was swallowed";
    } catch (const std::runtime_error& error) {
        // The calling thread's tasks come first in the wave.
        EXPECT_STREQ(error.what(), "tracker 4 failed");
    }
    EXPECT_EQ(satisfied, Bit::CAMERA_INFO | Bit::LIGHT | Bit::HISTOGRAM);
    EXPECT_EQ(next->calls, 0);
}

TEST_F(GraphTrackerRunnerTest, DependencyCycleFailsTheRunInsteadOfLooping) {
    add({.bit = Bit::CAMERA_INFO, .dependencies = 0});
    add({.bit = Bit::IMAGE, .dependencies = Bit::DEPTH});
    add({.bit = Bit::DEPTH, .dependencies = Bit::IMAGE});
    auto light = add({.bit = Bit::LIGHT});
    TrackingRequirements satisfied = 0;
    EXPECT_THROW(run(satisfied), TrackerDependencyCycleException);
    // Everything outside the cycle ran first.
    EXPECT_EQ(light->calls, 1);
    EXPECT_EQ(satisfied & (Bit::IMAGE | Bit::DEPTH), 0u);
}

TEST(GraphTrackerRunnerHelpersTest, MarkingClearsBitsAndDropsFinishedEntries) {
    PendingDependencies pending{{0x4, 0x100}, {0x8, 0x102}};
    EXPECT_FALSE(GraphTrackerRunner::areRequirementsSatisfied(0x4 | 0x10, pending));
    EXPECT_TRUE(GraphTrackerRunner::areRequirementsSatisfied(0x10, pending));
    GraphTrackerRunner::markRequirementsSatisfied(0x100, pending);
    EXPECT_EQ(pending, (PendingDependencies{{0x8, 0x2}}));
    EXPECT_TRUE(GraphTrackerRunner::areRequirementsSatisfied(0x4, pending));
}

}  // namespace
}  // namespace BV::Tracking
