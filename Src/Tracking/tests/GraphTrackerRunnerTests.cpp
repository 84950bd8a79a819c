#include "Src/Tracking/GraphTrackerRunner.h"
#include "Src/Tracking/tests/TestTrackers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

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
    auto histogram = add({.bit = Bit::HISTOGRAM});
    TrackingRequirements satisfied = Bit::CAMERA_INFO;
    run(satisfied);
    EXPECT_EQ(cameraInfo->calls, 0);
    EXPECT_EQ(slam->calls, 1);
    EXPECT_EQ(histogram->calls, 1);
    EXPECT_EQ(log.order().size(), 3u);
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

// Pool trackers with nothing to do return at once, so the wave's count is taken on the
// calling thread while earlier tasks of the same wave give it back on the pool. A count
// that loses an update leaves the wait for ever, or ends it before a task is done.
TEST_F(GraphTrackerRunnerTest, ManyWavesOfInstantPoolTrackersAllEndBeforeTheRunReturns) {
    add({.bit = Bit::CAMERA_INFO, .dependencies = 0});
    std::vector<std::shared_ptr<TestTracker>> pooled;
    for (TrackingRequirements bit : {Bit::LIGHT, Bit::HISTOGRAM, Bit::SEGMENTATION, Bit::SCENE_RECOGNITION,
                                     Bit::OBJECT_DETECTOR, Bit::OPTICAL_FLOW, Bit::OBJECT_TRACKING, Bit::SKELETON})
        pooled.push_back(add({.bit = bit, .async = true, .log = false}));
    constexpr int RUNS = 20000;
    GraphTrackerRunner runner;
    for (int frame = 1; frame <= RUNS; ++frame) {
        TrackingRequirements satisfied = 0;
        runner.run(trackers, satisfied, nullptr, nullptr, &previous, &current, parameters);
        for (const auto& tracker : pooled)
            ASSERT_EQ(tracker->calls, frame) << "a pool tracker was still running when frame " << frame << " ended";
    }
}

// A pool tracker that takes a moment and counts itself while it runs; it can fail
// already when asked where it runs, that is while its wave is being launched.
class SlowPoolTracker final : public BaseTracker {
public:
    SlowPoolTracker(std::atomic<int>& running, bool refusesLaunch = false)
        : running_(running), refusesLaunch_(refusesLaunch) {}
    bool shouldRunAsync() const override {
        if (refusesLaunch_)
            throw std::runtime_error("not launched");
        return true;
    }
    void track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData*, const TrackingParameters&) override {
        ++running_;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running_;
        ++calls;
    }
    std::atomic<int> calls{0};

private:
    std::atomic<int>& running_;
    bool refusesLaunch_;
};

// A launch that fails after two pool tasks of its wave were posted is the wave's
// error: it reaches the caller only once both have ended, and nothing more runs.
TEST_F(GraphTrackerRunnerTest, AFailedLaunchEndsTheRunOnlyAfterThePostedTasks) {
    std::atomic<int> running{0};
    add({.bit = Bit::CAMERA_INFO, .dependencies = 0});
    auto first = std::make_shared<SlowPoolTracker>(running);
    auto second = std::make_shared<SlowPoolTracker>(running);
    trackers[Bit::HISTOGRAM] = first;
    trackers[Bit::SEGMENTATION] = second;
    trackers[Bit::OBJECT_DETECTOR] = std::make_shared<SlowPoolTracker>(running, true);
    auto after = std::make_shared<SlowPoolTracker>(running);
    trackers[Bit::OBJECT_TRACKING] = after;
    TrackingRequirements satisfied = 0;
    EXPECT_THROW(run(satisfied), std::runtime_error);
    EXPECT_EQ(running, 0) << "a posted task still ran after the run ended";
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(after->calls, 0);
    EXPECT_EQ(satisfied, Bit::CAMERA_INFO | Bit::HISTOGRAM | Bit::SEGMENTATION);
}

// Runs another frame's trackers through the runner that is running it.
class NestedRunTracker final : public BaseTracker {
public:
    NestedRunTracker(GraphTrackerRunner& runner, const TrackerRunMap& inner) : runner_(runner), inner_(inner) {}
    TrackingRequirements getDependencies() const override { return 0; }
    void track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data,
               const TrackingParameters& parameters) override {
        runner_.run(inner_, innerSatisfied, nullptr, nullptr, nullptr, data, parameters);
    }

    TrackingRequirements innerSatisfied = 0;

private:
    GraphTrackerRunner& runner_;
    const TrackerRunMap& inner_;
};

// The runner keeps nothing of a run: a run made through it while its own run waits
// leaves the waiting run's trackers and waves as they were.
TEST_F(GraphTrackerRunnerTest, ARunnerKeepsNothingOfARunForTheNext) {
    GraphTrackerRunner runner;
    RunLog innerLog;
    TrackerRunMap inner;
    inner[Bit::CAMERA_INFO] =
        std::make_shared<TestTracker>(TestTrackerConfig{.bit = Bit::CAMERA_INFO, .dependencies = 0}, &innerLog);
    inner[Bit::HISTOGRAM] = std::make_shared<TestTracker>(TestTrackerConfig{.bit = Bit::HISTOGRAM}, &innerLog);
    auto nested = std::make_shared<NestedRunTracker>(runner, inner);
    trackers[Bit::CAMERA_INFO] = nested;
    add({.bit = Bit::LIGHT});
    add({.bit = Bit::DEPTH});

    TrackingRequirements satisfied = 0;
    runner.run(trackers, satisfied, nullptr, nullptr, &previous, &current, parameters);
    EXPECT_EQ(nested->innerSatisfied, Bit::CAMERA_INFO | Bit::HISTOGRAM);
    EXPECT_EQ(innerLog.order(), (std::vector<TrackingRequirements>{Bit::CAMERA_INFO, Bit::HISTOGRAM}));
    EXPECT_EQ(satisfied, Bit::CAMERA_INFO | Bit::LIGHT | Bit::DEPTH);
    EXPECT_EQ(log.order(), (std::vector<TrackingRequirements>{Bit::DEPTH, Bit::LIGHT}));

    // And the next run starts from nothing of the last.
    satisfied = 0;
    runner.run(inner, satisfied, nullptr, nullptr, &previous, &current, parameters);
    EXPECT_EQ(satisfied, Bit::CAMERA_INFO | Bit::HISTOGRAM);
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
