/*
 * Checks findKeySegment, which returns the indices of the two neighbouring keys around a time and
 * starts from the segment held in a KeySearchState. The state is carried from call to call, so the
 * order of the calls in a test is part of what it checks. Times beyond either end give the first
 * or last segment; a negative time or a single key throws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "Src/Diorel/Core/Tweens/KeySegmentSearch.h"

using BV::Diorel::Tweens::findKeySegment;
using BV::Diorel::Tweens::KeySearchState;
using BV::Diorel::Tweens::TimeValue;
using Segment = std::pair<int32_t, int32_t>;

namespace {
std::vector<TimeValue<int32_t>> keysAt(std::initializer_list<float> times) {
    std::vector<TimeValue<int32_t>> keys;
    int32_t value = 0;
    for (float t : times)
        keys.push_back({t, value++});
    return keys;
}
KeySearchState freshState(const std::vector<TimeValue<int32_t>>& keys) { return {0, keys.front().time, 0}; }
}  // namespace

// The scan from the last segment and the full search agree except where the time equals
// a key's: the backward scan then stops one segment lower.
TEST(KeySegmentSearch, ScansFromTheLastSegmentInBothDirections) {
    auto five = keysAt({0, 1, 2, 3, 4});
    auto state = freshState(five);
    for (auto [t, expected] : {std::pair{0.5f, Segment{0, 1}},
                               {1.5f, {1, 2}},
                               {2.5f, {2, 3}},
                               {3.5f, {3, 4}},
                               {0.2f, {0, 1}},
                               {10.0f, {3, 4}}})
        EXPECT_EQ(findKeySegment(five, state, t), expected) << t;
    EXPECT_EQ(state.searchWindow, 1);

    auto ten = keysAt({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    auto warm = freshState(ten);
    // 3.5 leaves the state at segment 3, so the search for 2.0 runs backward and stops at {1, 2};
    // the fresh state below answers {2, 3} for the same time.
    findKeySegment(ten, warm, 3.5f);
    EXPECT_EQ(findKeySegment(ten, warm, 2.0f), (Segment{1, 2}));
    auto cold = freshState(ten);
    EXPECT_EQ(findKeySegment(ten, cold, 2.0f), (Segment{2, 3}));
    EXPECT_EQ(cold.searchWindow, 2);

    // NaN compares false with every key time, so the answer depends on the state: the first
    // segment from a fresh one, the last from one that has moved.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto atStart = freshState(ten);
    EXPECT_EQ(findKeySegment(ten, atStart, nan), (Segment{0, 1}));
    EXPECT_EQ(findKeySegment(ten, warm, nan), (Segment{8, 9}));

    auto late = keysAt({0.5f, 1, 2, 3, 4, 5, 6, 7});
    // Starts at segment 6 and asks for a time before the first key at 0.5, so the backward scan
    // has to stop at segment 0.
    KeySearchState far{6, 6.0f, 0};
    EXPECT_EQ(findKeySegment(late, far, 0.1f), (Segment{0, 1}));
}

TEST(KeySegmentSearch, TwoKeysAndRefusals) {
    auto two = keysAt({0, 1});
    KeySearchState state{0, 0.0f, 0};
    EXPECT_EQ(findKeySegment(two, state, 7.0f), (Segment{0, 1}));
    EXPECT_EQ(state.searchWindow, 0);
    auto one = keysAt({0});
    // The inner catch checks the text and rethrows, because EXPECT_THROW has to see the exception
    // too.
    EXPECT_THROW(
        {
            try {
                findKeySegment(one, state, 0.0f);
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "Track should have at least 2 keys");
                throw;
            }
        },
        std::exception);
    // No keys and a negative time break both rules at once; the message shows that the time is
    // checked first.
    std::vector<TimeValue<int32_t>> none;
    try {
        findKeySegment(none, state, -1.0f);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Track should not get time <0");
    }
}
