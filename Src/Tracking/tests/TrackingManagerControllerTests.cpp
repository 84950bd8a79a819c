#include "Src/Tracking/TrackingManagerController.h"
#include "Src/Tracking/tests/TestTrackers.h"
#include "testing/allocation/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>

namespace BV::Tracking {
namespace {

using Testing::RunLog;
using Testing::TestTracker;
namespace Bit = TrackingRequirement;
using TrackingInput = ManagerController::TrackingInput;

// A frame's input that is there at once; its shared state comes from recycled blocks, so a
// steady frame allocates nothing for it.
ManagerController::TrackingInputFuture ready(TrackingInput input) {
    std::promise<TrackingInput> promise(std::allocator_arg, RecyclingAllocator<char>());
    promise.set_value(std::move(input));
    return promise.get_future();
}

void expectNoState(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no std::future_error";
    } catch (const std::future_error& error) {
        EXPECT_EQ(error.code(), std::future_errc::no_state);
    }
}

// Two lenses' wishes reach the manager as one merged mask; each frame then
// runs the matching trackers through the manager, inline or on the tracking
// thread. Frames and tracker sets are driven as the engine facade drives them.
class ManagerControllerTest : public ::testing::TestWithParam<ManagerController::RunMode> {
protected:
    ManagerControllerTest() {
        controller->runWithTrackingManager([this](TrackingManager* manager) {
            for (TrackingRequirements bit : {Bit::LIGHT, Bit::HISTOGRAM, Bit::DEPTH}) {
                manager->getFactory().addCreator(bit, [this, bit](const TrackingParameters&) {
                    return std::make_shared<TestTracker>(
                        Testing::TestTrackerConfig{.bit = bit, .fails = bit == Bit::DEPTH}, &log);
                });
            }
        });
    }
    bool asynchronous() const { return GetParam() == ManagerController::Asynchronous; }
    void frame(double seconds, Size<int> size = {1280, 720}) {
        controller->waitForTrackingData();
        TrackingInput input;
        input.timestamp = Timestamp{seconds, true};
        controller->track(ready(std::move(input)), size);
    }
    void useTrackers(TrackingRequirements requirements) {
        controller->runWithTrackingManager(
            [requirements](TrackingManager* manager) { manager->setUseTrackers(requirements, Timestamp{}); }, false,
            true);
    }
    TrackingRequirements liveBits() {
        TrackingRequirements bits = 0;
        controller->runWithTrackingManager([&](TrackingManager* manager) {
            for (const auto& [bit, tracker] : manager->getImageFrameTrackingContext().getTrackerMap())
                bits |= bit;
        });
        return bits;
    }

    RunLog log;
    std::shared_ptr<ManagerController> controller = std::make_shared<ManagerController>(GetParam(), ~0u);
};

TEST_P(ManagerControllerTest, MergedLensRequirementsRunAsOneTrackerSetAndSwitchDropsTheRest) {
    const TrackingRequirements firstLens = Bit::LIGHT;
    const TrackingRequirements secondLens = Bit::LIGHT | Bit::HISTOGRAM;
    useTrackers(firstLens | secondLens);
    EXPECT_EQ(liveBits(), Bit::CAMERA_INFO | Bit::LIGHT | Bit::HISTOGRAM);

    frame(1.0);
    auto data = controller->getTrackingDataPtr();  // the first frame is waited for in either mode
    EXPECT_EQ(data->timestamp.seconds, 1.0);
    EXPECT_EQ(log.order(), (std::vector<TrackingRequirements>{Bit::HISTOGRAM, Bit::LIGHT}));

    useTrackers(0);
    EXPECT_EQ(liveBits(), Bit::CAMERA_INFO);
    frame(2.0);
    controller->waitForTrackingData();
    EXPECT_EQ(log.order().size(), 2u);
}

TEST_P(ManagerControllerTest, LaterFramesReadThePreviousResultOnlyWhenAsynchronous) {
    frame(1.0);
    EXPECT_EQ(controller->getTrackingDataPtr()->timestamp.seconds, 1.0);
    frame(2.0);
    EXPECT_EQ(controller->getTrackingDataPtr()->timestamp.seconds, asynchronous() ? 1.0 : 2.0);
    frame(3.0, {640, 480});  // another frame size forgets the results: the new frame is waited for
    EXPECT_EQ(controller->getTrackingDataPtr()->timestamp.seconds, 3.0);

    controller->setRecordingState(RecordingState::Photo);  // a photo is tracked synchronously in any mode
    EXPECT_EQ(controller->getEffectiveRunMode(), ManagerController::Synchronous);
    frame(4.0, {640, 480});
    EXPECT_EQ(controller->getTrackingDataPtr()->timestamp.seconds, 4.0);
    controller->setRecordingState(RecordingState::Video);
    EXPECT_EQ(controller->getEffectiveRunMode(), GetParam());
}

// Every tracked frame fills a record of its own, so a record a reader still holds is
// never written by a later frame.
TEST_P(ManagerControllerTest, EachFrameFillsANewRecordAndAHeldOneKeepsItsValues) {
    std::vector<std::shared_ptr<TrackingData>> held;
    const auto read = [&] {
        std::shared_ptr<TrackingData> data = controller->getTrackingDataPtr();
        // Asynchronous tracking lags a frame, so a read may give the last record again.
        if (held.empty() || data != held.back())
            held.push_back(std::move(data));
    };
    for (int i = 1; i < 12; ++i) {
        frame(i);
        read();
    }
    controller->waitForTrackingData();
    read();
    std::set<const TrackingData*> records;
    for (std::size_t i = 0; i < held.size(); ++i) {
        records.insert(held[i].get());
        EXPECT_EQ(held[i]->timestamp.seconds, held.front()->timestamp.seconds + static_cast<double>(i)) << i;
    }
    EXPECT_EQ(records.size(), held.size());
    EXPECT_EQ(held.back()->timestamp.seconds, 11.0);
}

// Once the recycled blocks are warm, a steady frame, handed to the tracking thread or
// tracked inline, and its read allocate only the frame's new record (also the run map
// is built anew each frame). The fewest of a few runs counts: the first time a frame
// starts before the tracking thread has given back the last one's blocks, the recyclers
// make one more set of them.
TEST_P(ManagerControllerTest, SteadyFramesAllocateOnlyTheirNewRecord) {
    constexpr int WARM_FRAMES = 10;
    constexpr int FRAMES = 20;
    constexpr int RUNS = 3;
    // The fewest of a few counts of one new record, as other threads' allocations count too.
    std::uint64_t recordAllocations = UINT64_MAX;
    for (int i = 0; i < 5; ++i) {
        QuorTesting::AllocationCounter counter;
        const auto record = std::make_shared<TrackingData>();
        recordAllocations = std::min(recordAllocations, counter.allocations());
    }
    ASSERT_GT(recordAllocations, 0u);
    useTrackers(0);
    int next = 0;
    for (; next < WARM_FRAMES; ++next) {
        frame(next);
        controller->getTrackingDataPtr();
    }
    controller->waitForTrackingData();
    std::uint64_t fewest = UINT64_MAX;
    for (int run = 0; run < RUNS; ++run) {
        QuorTesting::AllocationCounter counter;
        for (const int end = next + FRAMES; next < end; ++next) {
            frame(next);
            controller->getTrackingDataPtr();
        }
        controller->waitForTrackingData();
        fewest = std::min(fewest, counter.allocations());
    }
    EXPECT_EQ(fewest, recordAllocations * std::uint64_t{FRAMES});
    EXPECT_EQ(controller->getTrackingDataPtr()->timestamp.seconds, next - 1);
}

TEST_P(ManagerControllerTest, TrackerFailureIsRethrownOnceAtTheNextRead) {
    useTrackers(Bit::LIGHT);
    frame(1.0);
    ASSERT_EQ(controller->getTrackingDataPtr()->timestamp.seconds, 1.0);
    useTrackers(Bit::DEPTH);
    frame(2.0);
    controller->waitForTrackingData();  // never throws
    // The cached-frame check reads the failure first too, once.
    EXPECT_THROW(controller->currentResultHasTimestamp({1.0, true}), std::runtime_error);
    EXPECT_TRUE(controller->currentResultHasTimestamp({1.0, true}));
    frame(3.0);
    controller->waitForTrackingData();
    EXPECT_THROW(controller->getTrackingDataPtr(), std::runtime_error);
    auto data = controller->getTrackingDataPtr();  // the failed frame published nothing
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->timestamp.seconds, 1.0);
}

TEST_P(ManagerControllerTest, DisabledTrackingPublishesTheFrameWithoutRunningTrackers) {
    useTrackers(Bit::LIGHT);
    controller->setTrackingEnabled(false);
    EXPECT_FALSE(controller->isTrackingEnabled());
    frame(3.0);
    EXPECT_NE(controller->getTrackingDataPtr(), nullptr);
    EXPECT_TRUE(controller->currentResultHasTimestamp({3.0, true}));
    EXPECT_TRUE(log.order().empty());
    EXPECT_THROW(controller->takeTextureForProcessing(), Exception);  // the frame had no texture
}

TEST_P(ManagerControllerTest, PredictionCopiesTheFrontResultForALaterTime) {
    frame(1.0);
    auto tracked = controller->getTrackingDataPtr();
    tracked->deviceMotionTrackingData.isDataAvailable = true;
    tracked->deviceMotionTrackingData.acceleration = glm::vec3(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(controller->getPredictedTrackingData({0.5, true}, TrackingParameters{}, Bit::DEVICE_MOTION), tracked);
    auto predicted = controller->getPredictedTrackingData({1.5, true}, TrackingParameters{}, Bit::DEVICE_MOTION);
    ASSERT_NE(predicted, tracked);
    EXPECT_EQ(predicted->timestamp.seconds, 1.5);
    // Copied, then the device motion tracker runs for the new time: without a host it
    // marks the motion unavailable and leaves the copied values as they were.
    EXPECT_EQ(predicted->deviceMotionTrackingData.acceleration, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(predicted->deviceMotionTrackingData.isDataAvailable);
}

// An input still being made (a picture read back from the GPU, say) is taken where the
// frame is tracked; the wait for the frame ends also when making it failed.
TEST_P(ManagerControllerTest, AnInputStillBeingMadeIsWaitedForAndItsFailureKeptForTheNextRead) {
    frame(1.0);
    ASSERT_EQ(controller->getTrackingDataPtr()->timestamp.seconds, 1.0);
    std::promise<TrackingInput> input;
    const auto fail = [&] { input.set_exception(std::make_exception_ptr(std::runtime_error("read back failed"))); };
    if (!asynchronous())
        fail();  // taken on this thread: it must be there before the frame is tracked
    controller->track(input.get_future(), {1280, 720});
    if (asynchronous())
        fail();                         // the tracking thread is waiting for it
    controller->waitForTrackingData();  // never throws
    try {
        controller->getTrackingDataPtr();
        ADD_FAILURE() << "the failure was not kept";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "read back failed");
    }
    EXPECT_EQ(controller->getTrackingDataPtr()->timestamp.seconds, 1.0) << "the failed frame published nothing";
}

// An invalid input future fails as waiting for it would: kept for the next read when the
// frame is tracked, thrown by track itself while tracking is off.
TEST_P(ManagerControllerTest, AnInvalidInputFutureFailsAsWaitingForItDoes) {
    frame(1.0);
    ASSERT_EQ(controller->getTrackingDataPtr()->timestamp.seconds, 1.0);
    controller->track({}, {1280, 720});
    controller->waitForTrackingData();  // never throws
    expectNoState([&] { controller->getTrackingDataPtr(); });
    EXPECT_EQ(controller->getTrackingDataPtr()->timestamp.seconds, 1.0) << "the failed frame published nothing";

    controller->setTrackingEnabled(false);
    expectNoState([&] { controller->track({}, {1280, 720}); });
    EXPECT_TRUE(controller->currentResultHasTimestamp({1.0, true})) << "the front slot is left as it was";
}

INSTANTIATE_TEST_SUITE_P(RunModes, ManagerControllerTest,
                         ::testing::Values(ManagerController::Synchronous, ManagerController::Asynchronous),
                         [](const auto& info) { return info.param == 0 ? "Synchronous" : "Asynchronous"; });

TEST(ManagerControllerWithoutTrackers, AnEmptyMaskMakesNoManagerAndOnlyStoresTheInput) {
    auto controller = std::make_shared<ManagerController>(ManagerController::Asynchronous, 0u);
    EXPECT_FALSE(controller->isTrackingEnabled());
    EXPECT_FALSE(controller->hasThreadPool());
    EXPECT_EQ(controller->getSystemRunMode(), ManagerController::Synchronous);
    EXPECT_EQ(controller->getSupportedColorspaces(), nullptr);
    EXPECT_EQ(controller->getSupportedResolutionArea(), 0u);
    TrackingInput input;
    input.timestamp = {5.0, true};
    controller->track(ready(std::move(input)), {10, 10});
    EXPECT_NE(controller->getTrackingDataPtr(), nullptr);
    EXPECT_TRUE(controller->currentResultHasTimestamp({5.0, true}));
    expectNoState([&] { controller->track({}, {10, 10}); });
}

// A controller no shared reference owns refuses, before posting, every call
// that goes to its tracking thread.
TEST(ManagerControllerWithoutOwner, CallsToTheTrackingThreadThrowBadWeakPtr) {
    ManagerController controller(ManagerController::Asynchronous, ~0u);
    ASSERT_TRUE(controller.hasThreadPool());
    TrackingInput input;
    input.timestamp = {1.0, true};
    EXPECT_THROW(controller.track(ready(std::move(input)), {1280, 720}), std::bad_weak_ptr);
    const ManagerController& view = controller;
    EXPECT_THROW(view.getSupportedResolutionArea(), std::bad_weak_ptr);
    EXPECT_THROW(view.getSupportedColorspaces(), std::bad_weak_ptr);
}

}  // namespace
}  // namespace BV::Tracking
