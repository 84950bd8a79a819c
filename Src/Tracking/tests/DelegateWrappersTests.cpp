/*
 * Checks that the wrapper counts starts and stops, so that several users share one run of the
 * host's sensor updates, and that it passes queries on to a host it does not keep alive. The
 * counting host records each start and stop and gives recognisable answers, so a forwarded call
 * can be told from the defaults returned once the host is gone.
 */
#include "Src/Tracking/internal/DelegateWrappers.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

#include <gtest/gtest.h>

namespace BV {
namespace {

struct CountingMotionDelegate : DeviceMotionTrackerDelegate {
    int starts = 0;
    int stops = 0;
    int describeSensors() override { return 7; }
    void startDeviceMotionUpdates(const DeviceMotionTrackingParameters&, SamplesCallback) override { ++starts; }
    void stopDeviceMotionUpdates() override { ++stops; }
    bool getLatestDeviceMotionData(DeviceMotionSample* sample) override {
        sample->timestamp = Timestamp{9.0, true};
        return true;
    }
    // Echoes the asked time, while the latest-sample query gives 9.0, so a mix-up of the two paths
    // would show.
    bool getDeviceMotionData(Timestamp time, DeviceMotionSample& sample) override {
        sample.timestamp = time;
        return true;
    }
};

TEST(DeviceMotionDelegateWrapper, TheHostSeesTheFirstStartAndTheLastStop) {
    auto host = std::make_shared<CountingMotionDelegate>();
    DeviceMotionDelegateWrapper wrapper(host);
    const DeviceMotionTrackingParameters parameters;
    wrapper.stopDeviceMotionUpdates();  // no start before: nothing
    wrapper.startDeviceMotionUpdates(parameters, {});
    wrapper.startDeviceMotionUpdates(parameters, {});
    EXPECT_EQ(host->starts, 1);
    // Two starts are open here: this stop leaves one, and only the next one reaches the host.
    wrapper.stopDeviceMotionUpdates();
    EXPECT_EQ(host->stops, 0);
    wrapper.stopDeviceMotionUpdates();
    EXPECT_EQ(host->stops, 1);
    EXPECT_EQ(wrapper.describeSensors(), 7);
    DeviceMotionSample sample;
    EXPECT_TRUE(wrapper.getDeviceMotionData(Timestamp{2.5, true}, sample));
    EXPECT_EQ(sample.timestamp.seconds, 2.5);
    DeviceMotionSample latest;
    EXPECT_TRUE(wrapper.getLatestDeviceMotionData(&latest));
    EXPECT_EQ(latest.timestamp.seconds, 9.0);  // the host filled the caller's sample

    host.reset();  // gone: defaults, and the count no longer moves
    wrapper.startDeviceMotionUpdates(parameters, {});
    EXPECT_EQ(wrapper.describeSensors(), 0);
    EXPECT_FALSE(wrapper.getDeviceMotionData({}, sample));
    EXPECT_FALSE(wrapper.getLatestDeviceMotionData(&latest));
    // The count belongs to one wrapper: a new one starts from zero, so its first start is
    // forwarded.
    auto again = std::make_shared<CountingMotionDelegate>();
    DeviceMotionDelegateWrapper fresh(again);
    fresh.startDeviceMotionUpdates(parameters, {});
    EXPECT_EQ(again->starts, 1);
}

}  // namespace
}  // namespace BV
