// What the queues allocate on the way: items passing through a busy serial queue.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>

#include "platform/dispatch/Dispatch.h"
#include "testing/allocation/AllocationCounter.h"

using namespace std::chrono_literals;

namespace {

// Items queued behind a running one wait in the queue's own store. Once it has held a
// round's load, later rounds pass through it without an allocation (a deque takes a
// new block every few items).
TEST(DispatchSerialQueue, ItemsQueuedBehindARunningOneAllocateNothingOnceWarm) {
    constexpr int ROUNDS = 4;
    constexpr int ITEMS = 40;
    auto queue = Platform::Dispatch::createSerialQueue("test.allocation.queue");
    int ran = 0;
    std::uint64_t lastRound = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> started;
        queue->async([&started, released] {
            started.set_value();
            released.wait();
        });
        ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
        {
            QuorTesting::AllocationCounter counter;
            for (int i = 0; i < ITEMS; ++i)
                queue->async([&ran] { ++ran; });
            lastRound = counter.allocations();
        }
        release.set_value();
        queue->sync([] {});
    }
    EXPECT_EQ(lastRound, 0u);
    EXPECT_EQ(ran, ROUNDS * ITEMS);
}

}  // namespace
