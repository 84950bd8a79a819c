/*
 * Covers the per-track state: how confidence drives the remaining lifetime, what copies of a track
 * share, and which filters a new track receives. The lifetime tests build a track around a bare
 * object and call UpdateTTL directly. The filter test goes from JSON through the config to
 * CreateTrackFilteringProvider.
 */
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/Filtering/DefaultPetFilteringProvider.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Config/NeuralBasedTrackLogicConfig.h"
#include "src/OE/ObjectTracker2D/TrackLogic/TrackObject.h"

namespace {

using namespace OE::ObjectTracker2D;
using OE::Testing::VisionLogCapture;

TrackObject trackWith(float confidence, int ttl) {
    TrackObject track;
    track.object = std::make_shared<Object>();
    track.object->confidence = confidence;
    track.ttl = ttl;
    return track;
}

// Confidence above activate sets ttl to maxTtl, below drop sets it to 0, and anything between
// leaves it alone. Both comparisons are strict, so a value equal to a threshold changes nothing,
// and neither does NaN. Equal thresholds are accepted, and maxTtl is stored unclamped, even when
// it is -1.
TEST(ObjectTracker2DTrackObject, UpdateTTLRules) {
    struct Case {
        float drop, activate;
        int maxTtl;
        float confidence;
        int ttlBefore, ttlAfter;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.5f, 0.5f, 7, 0.6f, 3, 7}, {0.5f, 0.5f, 7, 0.4f, 3, 0},   {0.5f, 0.5f, 7, 0.5f, 3, 3},
        {0.1f, 0.8f, 5, 0.8f, 2, 2}, {0.1f, 0.8f, 5, 0.1f, 2, 2},   {0.1f, 0.8f, 5, nan, 2, 2},
        {0.1f, 0.8f, 0, 0.9f, 4, 0}, {0.1f, 0.8f, -1, 0.9f, 4, -1},
    };
    for (const Case& c : cases) {
        TrackObject track = trackWith(c.confidence, c.ttlBefore);
        VisionLogCapture log;
        EXPECT_TRUE(track.UpdateTTL(c.drop, c.activate, c.maxTtl)) << c.confidence;
        EXPECT_EQ(track.ttl, c.ttlAfter) << c.confidence << " " << c.maxTtl;
        EXPECT_TRUE(log.lines().empty());
    }

    // A confidence of 0.95 exceeds both thresholds, but with drop above activate the call is
    // refused before ttl is touched.
    TrackObject wrongOrder = trackWith(0.95f, 3);
    VisionLogCapture log;
    EXPECT_FALSE(wrongOrder.UpdateTTL(0.9f, 0.1f, 7));
    EXPECT_EQ(wrongOrder.ttl, 3);
    TrackObject empty;
    empty.ttl = 2;
    EXPECT_FALSE(empty.UpdateTTL(0.1f, 0.9f, 7));
    EXPECT_EQ(empty.ttl, 2);
    const auto texts = log.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("[UpdateTTL] should be dropThreshold < activateThreshold"), std::string::npos);
    EXPECT_NE(texts[1].find("[UpdateTTL] object == nullptr"), std::string::npos);
}

// Copying a track is shallow for the object and the filters, so changes made through one copy show
// in the other. The box history is a separate container in each copy.
TEST(ObjectTracker2DTrackObject, CopiesShareObjectAndFilters) {
    TrackObject track = trackWith(0.9f, 5);
    track.filteringProvider = std::make_shared<IFilteringProvider>();
    track.boxHistory[3] = {0.1f, 0.1f, 0.2f, 0.2f};
    TrackObject copy = track;
    copy.boxHistory.clear();
    EXPECT_EQ(copy.object, track.object);
    EXPECT_EQ(copy.filteringProvider, track.filteringProvider);
    EXPECT_EQ(track.boxHistory.size(), 1u);
}

TEST(ObjectTracker2DTrackObject, NewTrackFiltersFromTheConfiguration) {
    const auto load = [](const char* text) {
        NeuralBasedTrackLogicConfig config;
        config.Load(std::make_shared<OE::JsonFileReader>(nlohmann::json::parse(text)), OE::TargetDeviceClass(2));
        return config;
    };
    // An explicit filter list takes precedence over the smoothing section, so the fallback
    // provider is not used.
    const auto listed = CreateTrackFilteringProvider(load(R"({"filtering": [{"type": "OneEuroFilter"}],
                                                               "smoothing": {"bbox_xy": {}}})"));
    ASSERT_TRUE(listed);
    EXPECT_FALSE(std::dynamic_pointer_cast<DefaultPetFilteringProvider>(listed));
    EXPECT_EQ(listed->filters(FilteringStage::BeforePostprocessing).size(), 1u);

    const auto fallback = CreateTrackFilteringProvider(load("{}"));
    ASSERT_TRUE(std::dynamic_pointer_cast<DefaultPetFilteringProvider>(fallback));
    EXPECT_EQ(fallback->filters(FilteringStage::AfterPostprocessing).size(), 4u);

    // With no list and the fallback switched off the result is null, so callers must be ready for
    // a track without filters.
    EXPECT_FALSE(CreateTrackFilteringProvider(load(R"({"use_deprecated_smoothing_fallback": false})")));
}

}  // namespace
