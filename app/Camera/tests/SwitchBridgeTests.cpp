// The switch bridge: a load quicker than its delay never pumps; a longer one
// pumps again and again, and not once more after the bridge ends.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/Camera/internal/SwitchBridge.h"
#include "testing/base/Eventually.h"

namespace {

using VCam::SwitchBridge;

TEST(SwitchBridge, ALoadEndingBeforeTheDelayNeverPumps) {
    std::atomic<int> pumped{0};
    {
        SwitchBridge bridge([&] { ++pumped; }, std::chrono::hours(1));
    }
    EXPECT_EQ(pumped.load(), 0);
}

TEST(SwitchBridge, PumpsUntilItEndsAndNeverAfter) {
    std::atomic<int> pumped{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> pumpedAfterTheEnd{false};
    {
        SwitchBridge bridge(
            [&] {
                if (ended)
                    pumpedAfterTheEnd = true;
                ++pumped;
            },
            std::chrono::milliseconds(0));
        EXPECT_TRUE(QuorTesting::eventually([&] { return pumped.load() >= 3; }));
    }
    // The bridge's end waits for a pump under way: none runs from here on.
    ended = true;
    const int atTheEnd = pumped.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pumped.load(), atTheEnd);
    EXPECT_FALSE(pumpedAfterTheEnd.load());
}

}  // namespace
