/*
 * Checks that a Dispatch::Work runs its target, hands it on when moved and destroys it on reset,
 * for small, large and move-only targets, and that an empty one can be called.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "platform/dispatch/Work.h"

namespace {

struct Tracker {
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

TEST(DispatchWork, SmallAndLargeTargetsRunMoveAndDestroyOnce) {
    auto counter = std::make_shared<int>(0);
    std::weak_ptr<int> watch = counter;
    std::array<char, 200> big{};
    big[0] = 3;

    Dispatch::Work small([c = counter] { ++*c; });
    Dispatch::Work large([c = counter, big] { *c += big[0]; });
    // From here the targets alone keep the counter alive, so watch expires once both are
    // destroyed.
    counter.reset();

    Dispatch::Work movedSmall = std::move(small);
    Dispatch::Work movedLarge;
    movedLarge = std::move(large);
    EXPECT_FALSE(small);
    EXPECT_FALSE(large);
    movedSmall();
    movedLarge();
    // The small target adds 1 and the large one big[0] = 3.
    EXPECT_EQ(*watch.lock(), 4);
    movedSmall.reset();
    movedLarge.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(DispatchWork, HoldsMoveOnlyTargetsAndEmptyCallIsNoOp) {
    auto owned = std::make_unique<int>(5);
    int seen = 0;
    Dispatch::Work work([p = std::move(owned), &seen] { seen = *p; });
    work();
    EXPECT_EQ(seen, 5);
    Dispatch::Work empty;
    EXPECT_FALSE(empty);
    empty();  // nothing happens
}

}  // namespace
