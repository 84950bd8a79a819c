/*
 * Runs the averaging, range and One Euro filters over short hand-made sequences and compares the
 * results with worked numbers. The helpers build an object with one box or one landmark; a filter
 * writes its result back into that object, so the tests normally supply new measurements for each
 * frame and then read the same object. The averaging and range filters are driven through step,
 * with direct UpdateState and UpdateObject calls kept for the error paths. The One Euro tests call
 * UpdateObject alone, which also advances that filter's states.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "src/OE/ObjectTracker2D/Filtering/AdaptiveMovingAverageFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/HeatmapPredictionRangeFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/OneEuroFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/testing/FilterTestSupport.h"

namespace {

using namespace OE::ObjectTracker2D;
using namespace OE::ObjectTracker2D::Testing;

std::shared_ptr<Object> boxAt(float x, float y = 0.5f, float w = 0.2f, float h = 0.2f) {
    auto object = std::make_shared<Object>();
    object->boundingBox = {x, y, w, h};
    return object;
}

TEST(ObjectTracker2DAdaptiveMovingAverage, WorkedStepsAndFirstFramePassesThrough) {
    struct Case {
        float to;
        float expected;
    };
    // The share of a change that gets through grows with its size: the 0.1 step keeps 1 - exp(-2)
    // = 0.8647 of itself and lands at 0.58647, while the 0.001 step keeps one tenth and lands at
    // 0.5001.
    for (const Case& c : {Case{0.6f, 0.5f + 0.1f * (1.0f - std::exp(-2.0f))}, Case{0.501f, 0.5001f}}) {
        // A new filter for each case, since state left by the first would turn the second case's
        // opening frame into a blended one.
        AdaptiveMovingAverageFilter filter;
        ASSERT_TRUE(filter.Initialize(section("{}")));
        auto object = boxAt(0.5f);
        step(filter, object, frame(1));
        EXPECT_FLOAT_EQ(object->boundingBox.x, 0.5f);
        auto next = boxAt(c.to);
        step(filter, next, frame(2));
        EXPECT_NEAR(next->boundingBox.x, c.expected, 1e-6f) << c.to;
        EXPECT_FLOAT_EQ(next->boundingBox.y, 0.5f);
    }
    // The worked 0.5 -> 0.6 step lands at 0.5865.
    AdaptiveMovingAverageFilter filter;
    filter.Initialize(section("{}"));
    auto object = boxAt(0.5f);
    step(filter, object, frame(1));
    object = boxAt(0.6f);
    step(filter, object, frame(2));
    EXPECT_NEAR(object->boundingBox.x, 0.5865f, 5e-5f);
}

TEST(ObjectTracker2DAdaptiveMovingAverage, ComponentsLandmarksAndErrors) {
    AdaptiveMovingAverageFilter sizeOnly;
    sizeOnly.Initialize(section(R"({"component": "bbox_wh"})"));
    auto object = boxAt(0.1f, 0.1f, 0.2f, 0.2f);
    step(sizeOnly, object, frame(1));
    // Position and width both change here, but with bbox_wh only the size is smoothed: x and y
    // must equal the new measurement, while the width has to land strictly between 0.2 and 0.3.
    object = boxAt(0.3f, 0.3f, 0.3f, 0.2f);
    step(sizeOnly, object, frame(2));
    EXPECT_FLOAT_EQ(object->boundingBox.x, 0.3f);
    EXPECT_FLOAT_EQ(object->boundingBox.y, 0.3f);
    EXPECT_LT(object->boundingBox.width, 0.3f);
    EXPECT_GT(object->boundingBox.width, 0.2f);

    // A landmark missing for a frame comes back from the state with its first isValid.
    AdaptiveMovingAverageFilter landmarks;
    landmarks.Initialize(section(R"({"component": "landmark"})"));
    object = boxAt(0.1f);
    object->landmarks = {{"nose", landmark(0.4f, 0.4f, 0.1f, false)}, {"eye", landmark(0.2f, 0.2f)}};
    step(landmarks, object, frame(1));
    object = boxAt(0.1f);
    object->landmarks = {{"eye", landmark(0.2f, 0.2f, 0.3f)}};
    step(landmarks, object, frame(2));
    ASSERT_EQ(object->landmarks.count("nose"), 1u);
    EXPECT_FALSE(object->landmarks.at("nose").isValid);
    EXPECT_FLOAT_EQ(object->landmarks.at("eye").spread, 0.3f);
    // The nose is measured as valid this time, yet the result stays invalid, because the flag
    // stored with its first sample in frame 1 wins. The spread behaves differently: the eye took
    // its new 0.3 in frame 2.
    object->landmarks = {{"nose", landmark(0.4f, 0.4f, 0.1f, true)}};
    step(landmarks, object, frame(3));
    EXPECT_FALSE(object->landmarks.at("nose").isValid);

    AdaptiveMovingAverageFilter empty;
    empty.Initialize(section("{}"));
    try {
        empty.UpdateObject(object, frame(1));
        // Reached only when nothing was thrown; without it a silent UpdateObject would let the
        // test pass.
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "[Filtering/AdaptiveMovingAverageFilter] Filter is empty, run UpdateState before.");
    }
    AdaptiveMovingAverageFilter undefined;
    undefined.Initialize(section("{}"));
    undefined.SetFilteringComponentType(ComponentTypeStrings::Undefined);
    // The first UpdateState with an undefined component must succeed, as an exception here would
    // fail the test. Only the calls that follow, with a state already present, are expected to
    // throw.
    undefined.UpdateState(object, frame(1));
    EXPECT_THROW(undefined.UpdateObject(object, frame(1)), std::runtime_error);
    EXPECT_THROW(undefined.UpdateState(object, frame(2)), std::runtime_error);
}

TEST(ObjectTracker2DAdaptiveMovingAverage, JitterIsDampedMotionFollowed) {
    // The fixed seed repeats the same noise on each run with a given standard library.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> jitter(-0.002f, 0.002f);
    AdaptiveMovingAverageFilter filter;
    filter.Initialize(section("{}"));
    float worst = 0.0f;
    for (std::uint64_t t = 1; t <= 50; ++t) {
        // The noise reaches 0.002 to either side of 0.5. The first frame passes through
        // unsmoothed, so the bound on the worst deviation cannot be tighter than the noise range
        // itself.
        auto object = boxAt(0.5f + jitter(random));
        step(filter, object, frame(t));
        worst = std::max(worst, std::fabs(object->boundingBox.x - 0.5f));
    }
    EXPECT_LT(worst, 0.002f);
    // A step of 0.3 is followed within a few frames.
    float x = 0.0f;
    for (std::uint64_t t = 51; t <= 53; ++t) {
        auto object = boxAt(0.8f);
        step(filter, object, frame(t));
        x = object->boundingBox.x;
    }
    EXPECT_NEAR(x, 0.8f, 1e-3f);
}

TEST(ObjectTracker2DHeatmapRange, MapsLandmarksAndBox) {
    HeatmapPredictionRangeFilter filter;
    // The borders map 0 to -0.25 and 1 to 1.25, that is v * 1.5 - 0.25. The box's x goes from 0.2
    // to 0.05; its width is a length, so it is only scaled, from 0.4 to 0.6, and the landmark's
    // spread is left alone.
    ASSERT_TRUE(filter.Initialize(
        section(R"({"stage": "before_postprocessing", "left_border": -0.25, "right_border": 1.25})")));
    auto object = boxAt(0.2f, 0.2f, 0.4f, 0.4f);
    object->landmarks = {{"a", landmark(0.0f, 1.0f, 0.3f)}};
    step(filter, object, frame(1));
    EXPECT_FLOAT_EQ(object->landmarks.at("a").x, -0.25f);
    EXPECT_FLOAT_EQ(object->landmarks.at("a").y, 1.25f);
    EXPECT_FLOAT_EQ(object->landmarks.at("a").spread, 0.3f);
    EXPECT_FLOAT_EQ(object->boundingBox.x, 0.05f);
    EXPECT_FLOAT_EQ(object->boundingBox.width, 0.6f);
    // The same object goes through again, so the mapping applies to its own output: 0.6 * 1.5 =
    // 0.9.
    step(filter, object, frame(1));
    EXPECT_FLOAT_EQ(object->boundingBox.width, 0.9f);

    HeatmapPredictionRangeFilter identity;
    // Without borders in the section the mapping changes nothing, which is why the comparison is
    // exact.
    identity.Initialize(section(R"({"stage": "before_postprocessing"})"));
    auto plain = boxAt(0.2f, 0.3f, 0.4f, 0.5f);
    step(identity, plain, frame(1));
    EXPECT_EQ(plain->boundingBox, (cv::Rect_<float>{0.2f, 0.3f, 0.4f, 0.5f}));
}

// The landmark's spread doubles as the score that min_keypoint_score is compared with.
std::shared_ptr<Object> pointAt(float x, float y = 0.5f, float spread = 1.0f) {
    auto object = std::make_shared<Object>();
    object->landmarks = {{"tip", landmark(x, y, spread)}};
    return object;
}

TEST(ObjectTracker2DOneEuro, WorkedNumbersAndFirstSample) {
    OneEuroFilter filter;
    ASSERT_TRUE(filter.Initialize(section("{}")));
    auto object = pointAt(0.5f);
    filter.UpdateObject(object, frame(1));
    EXPECT_EQ(object->landmarks.at("tip").x, 0.5f);
    object = pointAt(0.6f);
    filter.UpdateObject(object, frame(2));
    EXPECT_NEAR(object->landmarks.at("tip").x, 0.58628f, 5e-6f);
    EXPECT_NEAR(object->landmarks.at("tip").y, 0.5f, 1e-7f);
}

TEST(ObjectTracker2DOneEuro, ScoreGateDropsStatesAndRepeatedStampsRaise) {
    OneEuroFilter filter;
    filter.Initialize(section(R"({"min_keypoint_score": 0.5})"));
    auto object = pointAt(0.5f, 0.5f, 0.9f);
    filter.UpdateObject(object, frame(1));
    object = pointAt(0.6f, 0.5f, 0.5f);  // equal to the minimum: untouched
    filter.UpdateObject(object, frame(2));
    EXPECT_EQ(object->landmarks.at("tip").x, 0.6f);
    // A landmark at or below the minimum also loses its state. Frame 3 therefore returns 0.7
    // exactly instead of a value pulled towards the 0.5 of frame 1.
    EXPECT_EQ(filter.stateCount(), 0u);
    object = pointAt(0.7f, 0.5f, 0.9f);  // a first sample again
    filter.UpdateObject(object, frame(3));
    EXPECT_EQ(object->landmarks.at("tip").x, 0.7f);

    // True only for a runtime_error with exactly this message; a different message or no exception
    // gives false, and another exception type escapes and fails the test.
    const auto raises = [](std::uint64_t first, std::uint64_t second, float x) {
        OneEuroFilter f;
        f.Initialize(section("{}"));
        auto o = pointAt(0.5f);
        try {
            f.UpdateObject(o, frame(first));
            o = pointAt(x);
            f.UpdateObject(o, frame(second));
        } catch (const std::runtime_error& error) {
            return std::string(error.what()) == "[OneEuroFilter/applyFilter] filtered coordinates are nan";
        }
        return false;
    };
    // Equal stamps, a first stamp of 0 and an infinite coordinate all end in the same error, and
    // the last line shows that an ordinary pair does not.
    EXPECT_TRUE(raises(4, 4, 0.6f));
    EXPECT_TRUE(raises(0, 1, 0.6f));
    EXPECT_TRUE(raises(1, 2, std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(raises(1, 2, 0.6f));
}

TEST(ObjectTracker2DOneEuro, ReversalKeepsSpeedAndInitializeKeepsStates) {
    OneEuroFilter filter;
    filter.Initialize(section(R"({"beta": 5})"));
    float xs[] = {0.5f, 0.6f, 0.5f};
    float out = 0.0f;
    for (std::uint64_t t = 0; t < 3; ++t) {
        auto object = pointAt(xs[t]);
        // Stamps start at 1 because a first stamp of 0 makes the next update raise.
        filter.UpdateObject(object, frame(t + 1));
        out = object->landmarks.at("tip").x;
    }
    // With a signed speed the reversal would cancel it and the output lag far more.
    OneEuroFilter slow;
    slow.Initialize(section(R"({"beta": 0.000001})"));
    float slowOut = 0.0f;
    for (std::uint64_t t = 0; t < 3; ++t) {
        auto object = pointAt(xs[t]);
        slow.UpdateObject(object, frame(t + 1));
        slowOut = object->landmarks.at("tip").x;
    }
    // The last input is back at 0.5, so the smaller output is the one that followed the reversal
    // more closely; the tiny beta all but removes the influence of speed.
    EXPECT_LT(out, slowOut);

    OneEuroFilter kept;
    kept.Initialize(section("{}"));
    auto object = pointAt(0.5f);
    kept.UpdateObject(object, frame(1));
    // An existing state keeps the settings it was created with: after this second Initialize,
    // frame 2 still gives the 0.58628 of the default settings.
    kept.Initialize(section(R"({"min_cutoff": 100})"));
    object = pointAt(0.6f);
    kept.UpdateObject(object, frame(2));
    EXPECT_NEAR(object->landmarks.at("tip").x, 0.58628f, 5e-6f);
}

}  // namespace
