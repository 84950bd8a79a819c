/*
 * Fills two maps, one keyed by address and one by integer, looks everything up, clears them and
 * does it again, so that storage reused after a clear is tested like fresh storage. A swap with a
 * third map ends the test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Src/Diorel/Rendering/FlatKeyMap.h"

using BV::Diorel::Rendering::FlatKeyMap;

TEST(FlatKeyMap, FindsWhatWasPutThroughGrowthAndClears) {
    // Aligned pointers and small integers are the keys in use; 1000 of them force several rehashes.
    std::vector<std::uint64_t> objects(1000);
    FlatKeyMap<const std::uint64_t*, int> byPointer;
    FlatKeyMap<std::uint32_t, int> byMask;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 1000; ++i) {
            EXPECT_TRUE(byPointer.emplace(&objects[i], i).second);
            // The keys are multiples of 256, so their low eight bits are equal, and the first key
            // is 0, which must work like any other.
            EXPECT_TRUE(byMask.emplace(static_cast<std::uint32_t>(i) << 8, i).second);
        }
        EXPECT_FALSE(byPointer.emplace(&objects[7], -1).second) << "the first value stays";
        EXPECT_EQ(byPointer.size(), 1000u);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_NE(byPointer.find(&objects[i]), nullptr);
            EXPECT_EQ(*byPointer.find(&objects[i]), i);
            ASSERT_NE(byMask.find(static_cast<std::uint32_t>(i) << 8), nullptr);
            EXPECT_EQ(*byMask.find(static_cast<std::uint32_t>(i) << 8), i);
        }
        EXPECT_EQ(byMask.find(3), nullptr);
        byPointer.clear();
        byMask.clear();
        EXPECT_TRUE(byPointer.empty());
        EXPECT_EQ(byPointer.find(&objects[0]), nullptr) << "nothing survives a clear";
    }
    FlatKeyMap<std::uint32_t, int> other;
    other.emplace(5, 50);
    // byMask was cleared at the end of the last round, so the swap hands its emptiness to other.
    other.swap(byMask);
    EXPECT_EQ(*byMask.find(5), 50);
    EXPECT_TRUE(other.empty());
}
