#include "Src/Tracking/ManagerController.h"
#include "Src/Tracking/tests/TestTrackers.h"

#include <gtest/gtest.h>

namespace BV::Tracking {
namespace {

using Testing::RunLog;
using Testing::TestTracker;
namespace Bit = TrackingRequirement;

// Two lenses' wishes reach the controller as one merged mask; the frame then
// runs the matching trackers through the manager.
class ManagerControllerTest : public ::testing::Test {
protected:
    ManagerControllerTest() {
        controller.runWithTrackingManager([this](TrackingManager& manager) {
            for (TrackingRequirements bit : {Bit::LIGHT, Bit::HISTOGRAM, Bit::DEPTH}) {
                manager.getFactory().addCreator(bit, [this, bit](const TrackingParameters&) {
                    auto tracker = std::make_shared<TestTracker>(
                        Testing::TestTrackerConfig{.bit = bit, .fails = bit == Bit::DEPTH}, &log);
                    made.push_back(tracker);
                    return tracker;
                });
            }
        });
    }
    void frame(double seconds) {
        TrackingInput input;
        input.timestamp = Timestamp{seconds, true};
        controller.track(std::move(input), {1280, 720});
    }
    TrackingRequirements liveBits() {
        TrackingRequirements bits = 0;
        controller.runWithTrackingManager([&](TrackingManager& manager) {
            for (const auto& [bit, tracker] : manager.getImageFrameTrackingContext().getTrackerMap())
                bits |= bit;
        });
        return bits;
    }

    ManagerController controller{0, ~Bit::HISTOGRAM};
    RunLog log;
    std::vector<std::shared_ptr<TestTracker>> made;
};

TEST_F(ManagerControllerTest, MergedLensRequirementsRunAsOneTrackerSetAndSwitchDropsTheRest) {
    const TrackingRequirements firstLens = Bit::LIGHT;
    const TrackingRequirements secondLens = Bit::LIGHT | Bit::HISTOGRAM;  // histogram is excluded here
    controller.setUseTrackers(firstLens | secondLens, Timestamp{});
    EXPECT_EQ(liveBits(), Bit::CAMERA_INFO | Bit::LIGHT);

    frame(1.0);
    auto data = controller.getTrackingDataPtr();
    EXPECT_EQ(data->timestamp.seconds, 1.0);
    EXPECT_EQ(log.order(), (std::vector<TrackingRequirements>{Bit::LIGHT}));

    controller.setUseTrackers(0, Timestamp{});
    EXPECT_EQ(liveBits(), Bit::CAMERA_INFO);
    frame(2.0);
    EXPECT_EQ(log.order().size(), 1u);
}

TEST_F(ManagerControllerTest, TrackerFailureIsRethrownOnceAtTheNextRead) {
    controller.setUseTrackers(Bit::DEPTH, Timestamp{});
    frame(1.0);
    EXPECT_THROW(controller.getTrackingDataPtr(), std::runtime_error);
    auto data = controller.getTrackingDataPtr();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->timestamp.seconds, 1.0);
}

TEST_F(ManagerControllerTest, DisabledTrackingPublishesTheFrameWithoutRunningTrackers) {
    controller.setUseTrackers(Bit::LIGHT, Timestamp{});
    controller.setTrackingEnabled(false);
    frame(3.0);
    EXPECT_EQ(controller.getTrackingDataPtr()->timestamp.seconds, 3.0);
    EXPECT_TRUE(log.order().empty());
}

}  // namespace
}  // namespace BV::Tracking
