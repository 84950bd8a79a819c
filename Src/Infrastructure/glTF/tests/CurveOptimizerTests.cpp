// The curve optimiser keeps exactly the keys its neighbours cannot predict, over its
// window and pass rules, for every key type.

#include <gtest/gtest.h>

#include <cmath>

#include "Src/Infrastructure/glTF/CurveOptimizer.h"

using BV::Diorel::Tweens::TimeValue;

namespace {

template <typename T>
std::vector<float> timesOf(const std::vector<TimeValue<T>>& keys) {
    std::vector<float> out;
    for (const auto& k : keys)
        out.push_back(k.time);
    return out;
}

TEST(CurveOptimizer, ConstantTrackFallsToItsEnds) {
    // 100 keys of one value at 30 per second: the window of 25 bounds the first pass to
    // keys 0, 24, 49, 74 and 99; the second joins the ends.
    std::vector<TimeValue<glm::vec3>> keys;
    for (int i = 0; i < 100; ++i)
        keys.push_back({static_cast<float>(i) / 30.0f, glm::vec3(1.0f, 2.0f, 3.0f)});
    const float last = keys.back().time;
    CurveOptimizer().optimize(keys);
    EXPECT_EQ(timesOf(keys), (std::vector<float>{0.0f, last}));

    // A 100,000-key constant track thins in bounded work (the window is capped).
    std::vector<TimeValue<float>> longTrack;
    for (int i = 0; i < 100000; ++i)
        longTrack.push_back({static_cast<float>(i) / 30.0f, 0.5f});
    CurveOptimizer().optimize(longTrack);
    ASSERT_GE(longTrack.size(), 2u);
    EXPECT_LT(longTrack.size(), 100u);
    EXPECT_EQ(longTrack.front().time, 0.0f);
    EXPECT_EQ(longTrack.back().time, 99999.0f / 30.0f);
}

TEST(CurveOptimizer, KeepsKeysOffTheLineByTheToleranceOrMore) {
    struct Case {
        float middle;
        std::size_t kept;
    };
    const float eps = CurveOptimizerConstants::TOLERANCE;
    for (const Case& c : {Case{1.0f, 2}, Case{1.0f + 0.5f * eps, 2}, Case{1.0f + 2.0f * eps, 3}, Case{1.5f, 3}}) {
        std::vector<TimeValue<float>> keys{{0.0f, 0.0f}, {1.0f, c.middle}, {2.0f, 2.0f}};
        CurveOptimizer().optimize(keys);
        EXPECT_EQ(keys.size(), c.kept) << c.middle;
        EXPECT_EQ(keys.front().value, 0.0f);
        EXPECT_EQ(keys.back().value, 2.0f);
    }
    // Two keys and fewer are left alone.
    std::vector<TimeValue<float>> two{{0.0f, 1.0f}, {1.0f, 5.0f}};
    CurveOptimizer().optimize(two);
    EXPECT_EQ(two.size(), 2u);
}

TEST(CurveOptimizer, QuaternionsOfOppositeSignStayAndIntsStep) {
    const glm::quat q = glm::normalize(glm::quat(0.8f, 0.6f, 0.0f, 0.0f));
    std::vector<TimeValue<glm::quat>> flipping;
    for (int i = 0; i < 6; ++i)
        flipping.push_back({static_cast<float>(i), i % 2 == 0 ? q : -q});
    CurveOptimizer().optimize(flipping);
    EXPECT_EQ(flipping.size(), 6u);

    std::vector<TimeValue<glm::quat>> same;
    for (int i = 0; i < 6; ++i)
        same.push_back({static_cast<float>(i), q});
    CurveOptimizer().optimize(same);
    EXPECT_EQ(same.size(), 2u);

    std::vector<TimeValue<int>> ints{{0.0f, 5}, {1.0f, 5}, {2.0f, 5}, {3.0f, 7}};
    CurveOptimizer().optimize(ints);
    ASSERT_EQ(ints.size(), 2u);
    EXPECT_EQ(ints[0].value, 5);
    EXPECT_EQ(ints[1].value, 7);
}

}  // namespace
