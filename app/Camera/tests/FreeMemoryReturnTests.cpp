// Which queued returns of free memory give it back after lens switches.
#include <gtest/gtest.h>

#include <chrono>

#include "app/Camera/internal/FreeMemoryReturn.h"

namespace {

using VCam::FreeMemoryReturnRequests;
using namespace std::chrono_literals;

TEST(FreeMemoryReturnRequests, TheLastSwitchsReturnAnswersThoseBeforeItUnlessTheyWaitedTooLong) {
    FreeMemoryReturnRequests requests;
    const auto start = FreeMemoryReturnRequests::Clock::time_point{} + 1h;

    // One switch: its return gives the memory back.
    const auto alone = requests.request(start);
    EXPECT_TRUE(requests.returnsNow(alone, start + 2s));

    // Switches in quick succession: only the last one's return does.
    const auto first = requests.request(start + 3s);
    const auto second = requests.request(start + 4s);
    const auto third = requests.request(start + 5s);
    EXPECT_FALSE(requests.returnsNow(first, start + 5s));
    EXPECT_FALSE(requests.returnsNow(second, start + 6s));
    EXPECT_TRUE(requests.returnsNow(third, start + 7s));

    // Switches that keep coming: once the oldest unanswered has waited long enough, a return
    // that is not the last gives the memory back too, and the wait starts again after it.
    std::uint64_t request = 0;
    auto at = start + 20s;
    const auto waitStart = at;
    bool returned = false;
    for (; at < waitStart + FreeMemoryReturnRequests::LONGEST_WAIT + 4s && !returned; at += 1s) {
        const auto earlier = request;
        request = requests.request(at);
        if (earlier != 0)
            returned = requests.returnsNow(earlier, at + 1s);
    }
    EXPECT_TRUE(returned);
    EXPECT_GE(at - waitStart, FreeMemoryReturnRequests::LONGEST_WAIT);
    const auto next = requests.request(at);
    EXPECT_FALSE(requests.returnsNow(request, at + 1s)) << "the wait started again at the last return";
    EXPECT_TRUE(requests.returnsNow(next, at + 2s));
}

}  // namespace
