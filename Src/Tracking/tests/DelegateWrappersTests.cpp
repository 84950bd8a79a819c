#include "Src/Tracking/internal/DelegateWrappers.h"
#include "Src/Tracking/TrackingRecords.h"

#include <gtest/gtest.h>

namespace BV {
namespace {

struct CountingMotionDelegate : DeviceMotionTrackerDelegate {
    int starts = 0;
    int stops = 0;
    std::int32_t describeSensors() override { return 7; }
    void startDeviceMotionUpdates(const Settings*, UpdateCallback) override { ++starts; }
    void stopDeviceMotionUpdates() override { ++stops; }
    bool getDeviceMotion(DeviceMotionTrackingData*) override { return true; }
    bool getDeviceMotionAt(Timestamp, DeviceMotionTrackingData*) override { return true; }
};

TEST(DeviceMotionDelegateWrapper, TheHostSeesTheFirstStartAndTheLastStop) {
    auto host = std::make_shared<CountingMotionDelegate>();
    DeviceMotionDelegateWrapper wrapper(host);
    wrapper.stopDeviceMotionUpdates();  // no start before: nothing
    wrapper.startDeviceMotionUpdates(nullptr, {});
    wrapper.startDeviceMotionUpdates(nullptr, {});
    EXPECT_EQ(host->starts, 1);
    wrapper.stopDeviceMotionUpdates();
    EXPECT_EQ(host->stops, 0);
    wrapper.stopDeviceMotionUpdates();
    EXPECT_EQ(host->stops, 1);
    EXPECT_EQ(wrapper.describeSensors(), 7);

    host.reset();  // gone: defaults, and the count no longer moves
    wrapper.startDeviceMotionUpdates(nullptr, {});
    EXPECT_EQ(wrapper.describeSensors(), 0);
    EXPECT_FALSE(wrapper.getDeviceMotionAt({}, nullptr));
    auto again = std::make_shared<CountingMotionDelegate>();
    DeviceMotionDelegateWrapper fresh(again);
    fresh.startDeviceMotionUpdates(nullptr, {});
    EXPECT_EQ(again->starts, 1);
}

}  // namespace
}  // namespace BV
