#include "Src/Common/Base/RingQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using BV::RingQueue;
namespace Constants = BV::RingQueueConstants;

// Growth while the ring has wrapped round is where order is easiest to lose.
TEST(RingQueue, KeepsOrderThroughWrapsAndGrowthAndStopsGrowingAtItsBusiestLoad) {
    RingQueue<int> queue;
    int pushed = 0, popped = 0;
    const auto pop = [&] {
        ASSERT_FALSE(queue.empty());
        EXPECT_EQ(queue.front(), popped++);
        queue.pop_front();
    };
    // Wrap the first ring, then fill it past its capacity so it grows with its head mid-way.
    for (std::size_t i = 0; i < Constants::FIRST_CAPACITY - 3; ++i)
        queue.push_back(pushed++);
    for (std::size_t i = 0; i < Constants::FIRST_CAPACITY - 5; ++i)
        pop();
    for (std::size_t i = 0; i < Constants::FIRST_CAPACITY + 7; ++i)
        queue.push_back(pushed++);
    EXPECT_EQ(queue.size(), std::size_t(pushed - popped));
    const std::size_t capacity = queue.capacity();
    EXPECT_GE(capacity, queue.size());
    // A steady flow no larger than the busiest load so far needs no new ring.
    for (int round = 0; round < 1000; ++round) {
        queue.push_back(pushed++);
        pop();
    }
    EXPECT_EQ(queue.capacity(), capacity);
    while (!queue.empty())
        pop();
    EXPECT_EQ(popped, pushed);
}

TEST(RingQueue, APoppedSlotLetsGoOfWhatItHeld) {
    RingQueue<std::shared_ptr<int>> queue;
    auto held = std::make_shared<int>(1);
    queue.push_back(held);
    queue.push_back(std::make_shared<int>(2));
    EXPECT_EQ(held.use_count(), 2);
    std::shared_ptr<int> taken = std::move(queue.front());
    queue.pop_front();
    taken.reset();
    EXPECT_EQ(held.use_count(), 1) << "the queue keeps no copy of a popped value";
    EXPECT_EQ(*queue.front(), 2);
}

}  // namespace
