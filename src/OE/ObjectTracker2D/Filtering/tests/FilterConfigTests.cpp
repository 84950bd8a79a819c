/*
 * Checks how the filter configs read JSON sections: string conversion, defaults, validity rules
 * and values derived from several keys. The config cases go through load, then look at both the
 * returned bool and the fields it filled. Refusal does not wipe the config, and several checks
 * read fields after a load that returned false. A value of the wrong JSON type surfaces as an
 * exception instead. The last test turns to a filter and the point from which its stage can be
 * set.
 */
#include <gtest/gtest.h>

#include "src/OE/ObjectTracker2D/Filtering/AdaptiveMovingAverageFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/FilterConfigs.h"
#include "src/OE/ObjectTracker2D/Filtering/testing/FilterTestSupport.h"

namespace {

using namespace OE::ObjectTracker2D;
using OE::ObjectTracker2D::Testing::section;

template <class Config>
bool load(Config& config, const std::string& text) {
    return config.Load(section(text), OE::TargetDeviceClass(0));
}

TEST(ObjectTracker2DFilterConfigs, StringsConvertExactly) {
    EXPECT_EQ(FilteringStageStrings::ConvertStringToEnum("before_postprocessing"),
              FilteringStage::BeforePostprocessing);
    EXPECT_EQ(FilteringStageStrings::ConvertStringToEnum("after_postprocessing"), FilteringStage::AfterPostprocessing);
    // Matching is case-sensitive. A single capital letter or an empty text gives Undefined and
    // raises no exception.
    EXPECT_EQ(FilteringStageStrings::ConvertStringToEnum("Before_postprocessing"), FilteringStage::Undefined);
    EXPECT_EQ(FilteringStageStrings::ConvertStringToEnum(""), FilteringStage::Undefined);
    struct Case {
        const char* text;
        ComponentTypeStrings::EnumType type;
    };
    for (const Case& c :
         {Case{"global", ComponentTypeStrings::Global}, Case{"bbox_xy", ComponentTypeStrings::BoundingBoxXY},
          Case{"bbox_wh", ComponentTypeStrings::BoundingBoxWH}, Case{"landmark", ComponentTypeStrings::Landmark},
          Case{"direction", ComponentTypeStrings::Direction}, Case{"Global", ComponentTypeStrings::Undefined},
          Case{"", ComponentTypeStrings::Undefined}})
        EXPECT_EQ(ComponentTypeStrings::ComponentTypeStringToEnum(c.text), c.type) << c.text;
}

TEST(ObjectTracker2DFilterConfigs, DefaultsFromAnEmptySection) {
    AdaptiveMovingAverageFilterConfig average;
    // An empty section is accepted here, so the values used for absent keys must themselves pass
    // the validity rules.
    EXPECT_TRUE(load(average, "{}"));
    EXPECT_FLOAT_EQ(average.sigma2, 0.05f);
    EXPECT_FLOAT_EQ(average.min_alpha, 0.1f);
    EXPECT_EQ(average.stage, FilteringStage::BeforePostprocessing);
    EXPECT_EQ(average.component, ComponentTypeStrings::Global);

    OneEuroFilterConfig oneEuro;
    EXPECT_TRUE(load(oneEuro, "{}"));
    EXPECT_FLOAT_EQ(oneEuro.min_cutoff, 1.0f);
    EXPECT_FLOAT_EQ(oneEuro.beta, 0.007f);
    EXPECT_FLOAT_EQ(oneEuro.d_cutoff, 1.0f);
    EXPECT_FLOAT_EQ(oneEuro.min_keypoint_score, 0.0f);
    EXPECT_EQ(oneEuro.stage, FilteringStage::BeforePostprocessing);

    SkeletonStabilizerFilterConfig skeleton;
    EXPECT_FALSE(load(skeleton, "{}"));  // window 1 is refused
    EXPECT_EQ(skeleton.stage, FilteringStage::BeforePostprocessing);
    // Only the window size stood in the way: with 2 given and the rest left at defaults, the same
    // object loads.
    EXPECT_TRUE(load(skeleton, R"({"window_size": 2})"));

    // These need a stage of their own.
    EventHandlerFilterConfig events;
    // An event is given, but without a stage the load is refused; the stage stays Undefined
    // instead of falling back to BeforePostprocessing as above.
    EXPECT_FALSE(load(events, R"({"events": {"pinch": {"threshold": 0.5}}})"));
    EXPECT_EQ(events.stage, FilteringStage::Undefined);
    HeatmapPredictionRangeFilterConfig range;
    EXPECT_FALSE(load(range, "{}"));
    EXPECT_FLOAT_EQ(range.range, 1.0f);
    PetHeatmapFillerFilterConfig filler;
    EXPECT_FALSE(load(filler, "{}"));
    EXPECT_EQ(filler.landmark_labels, (std::vector<std::string>{"center", "lefteye", "righteye", "nose"}));
    EXPECT_EQ(filler.direction_labels, std::vector<std::string>{"main"});
    PetHeatmapLandmarkFreezeFilterConfig freeze;
    EXPECT_FALSE(load(freeze, "{}"));
    EXPECT_TRUE(load(freeze, R"({"stage": "before_postprocessing", "landmark_max_sigma": {"nose": 0.05}})"));
    EXPECT_FLOAT_EQ(freeze.landmark_max_sigma.at("nose"), 0.05f);
}

TEST(ObjectTracker2DFilterConfigs, ValidityRules) {
    struct Case {
        const char* text;
        bool average, oneEuro, skeleton;
    };
    // One text is read by three configs, and a bad key fails only the config that uses it: the
    // negative min_keypoint_score in the sixth row leaves the other two valid. Each row sets
    // window_size above 1, so the skeleton column is not refused merely for its default window.
    // Six allowed failures in a window of 5 are refused, while 5 in 5 pass. A limb entry with
    // three joint names is refused, one with two is accepted.
    const Case cases[] = {
        {R"({"stage": "Before_postprocessing", "window_size": 2})", false, false, false},
        {R"({"stage": "after_postprocessing", "window_size": 2})", true, true, true},
        {R"({"component": "bbox", "window_size": 2})", false, false, false},
        {R"({"sigma2": 0, "min_cutoff": 0, "window_size": 2, "min_landmark_score": 0})", false, false, false},
        {R"({"min_alpha": -1, "beta": 0, "window_size": 5, "allowed_failed_frames_in_window": 6})", false, false,
         false},
        {R"({"min_keypoint_score": -0.1, "window_size": 5, "allowed_failed_frames_in_window": 5})", true, false, true},
        {R"({"window_size": 3, "limb_estimation": {"wrist": ["shoulder", "elbow", "hand"]}})", true, true, false},
        {R"({"window_size": 3, "limb_estimation": {"wrist": ["shoulder", "elbow"]}})", true, true, true},
    };
    for (const Case& c : cases) {
        AdaptiveMovingAverageFilterConfig average;
        OneEuroFilterConfig oneEuro;
        SkeletonStabilizerFilterConfig skeleton;
        EXPECT_EQ(load(average, c.text), c.average) << c.text;
        EXPECT_EQ(load(oneEuro, c.text), c.oneEuro) << c.text;
        EXPECT_EQ(load(skeleton, c.text), c.skeleton) << c.text;
    }
    // The three names are refused, but the entry is stored whole and not cut down to two. The
    // load's result is left unread because only the stored list matters here.
    SkeletonStabilizerFilterConfig skeleton;
    load(skeleton, R"({"window_size": 3, "limb_estimation": {"wrist": ["a", "b", "c"]}})");
    EXPECT_EQ(skeleton.limb_estimation.at("wrist").size(), 3u);
}

TEST(ObjectTracker2DFilterConfigs, EventsAreReadAndOrderedByPriority) {
    EventHandlerFilterConfig config;
    // nlohmann::json walks object keys alphabetically, so the order b, c, a can only come from the
    // priorities 5, 3, 1, highest first.
    EXPECT_TRUE(load(config, R"({"stage": "before_postprocessing", "events": {
        "a": {"priority": 1, "threshold": 0.3},
        "b": {"priority": 5, "enable_threshold": 0.6, "disable_threshold": 0.2, "disable_frames": 4},
        "c": {"priority": 3, "enable_threshold": 0.7, "enable_frames": 2}}})"));
    // ASSERT ends the test on a wrong count, because the lines below index the vector without a
    // bounds check.
    ASSERT_EQ(config.events.size(), 3u);
    EXPECT_EQ(config.events[0].name, "b");
    EXPECT_EQ(config.events[1].name, "c");
    EXPECT_EQ(config.events[2].name, "a");
    const auto& a = config.events[2];
    // The short form: one threshold of 0.3 serves for enabling and disabling, and both frame
    // counts become 1.
    EXPECT_FLOAT_EQ(a.enableThreshold, 0.3f);
    EXPECT_FLOAT_EQ(a.disableThreshold, 0.3f);
    EXPECT_EQ(a.enableFrames, 1);
    EXPECT_EQ(a.disableFrames, 1);
    const auto& b = config.events[0];
    // With separate thresholds, a value that is not given is 0 and is not copied from the other
    // side: "b" has no enable_frames, and "c" has no disable keys at all.
    EXPECT_EQ(b.enableFrames, 0);
    EXPECT_EQ(b.disableFrames, 4);
    EXPECT_FLOAT_EQ(b.disableThreshold, 0.2f);
    EXPECT_EQ(config.events[1].disableFrames, 0);
    EXPECT_FLOAT_EQ(config.events[1].disableThreshold, 0.0f);

    // The config still holds three events from the load above, yet an empty object, a missing key
    // and an array are each refused, by the return value and not by an exception.
    for (const char* text :
         {R"({"stage": "before_postprocessing", "events": {}})", R"({"stage": "before_postprocessing"})",
          R"({"stage": "before_postprocessing", "events": [1, 2]})"})
        EXPECT_FALSE(load(config, text)) << text;
}

TEST(ObjectTracker2DFilterConfigs, RangeAndLabelLists) {
    struct Case {
        const char* text;
        float left, range;
        bool ok;
    };
    // The range is the right border minus the left, with 1 for an absent right border: 1 - 0.25 =
    // 0.75, and 1.25 + 0.25 = 1.5. Borders outside 0 to 1 are not refused in themselves. A left
    // border of 2 gives 1 - 2 = -1, which is refused but still stored.
    for (const Case& c : {Case{R"({"stage": "before_postprocessing", "left_border": 0.25})", 0.25f, 0.75f, true},
                          Case{R"({"stage": "before_postprocessing", "left_border": 2})", 2.0f, -1.0f, false},
                          Case{R"({"stage": "after_postprocessing", "left_border": -0.25, "right_border": 1.25})",
                               -0.25f, 1.5f, true}}) {
        HeatmapPredictionRangeFilterConfig config;
        EXPECT_EQ(load(config, c.text), c.ok) << c.text;
        EXPECT_FLOAT_EQ(config.left_border, c.left) << c.text;
        EXPECT_FLOAT_EQ(config.range, c.range) << c.text;
    }
    PetHeatmapFillerFilterConfig filler;
    // An explicit empty list replaces the default labels; only an absent key brings them in.
    EXPECT_TRUE(
        load(filler, R"({"stage": "before_postprocessing", "landmark_labels": [], "use_eyes_for_bbox_size": true})"));
    EXPECT_TRUE(filler.landmark_labels.empty());
    EXPECT_TRUE(filler.use_eyes_for_bbox_size);
    // Nothing is converted: the number 1 is not taken as true, nor a lone string as a list of one.
    // Callers must expect an exception here, not false.
    EXPECT_THROW(load(filler, R"({"use_eyes_for_bbox_size": 1})"), nlohmann::json::type_error);
    EXPECT_THROW(load(filler, R"({"landmark_labels": "nose"})"), nlohmann::json::type_error);
    OneEuroFilterConfig oneEuro;
    EXPECT_THROW(load(oneEuro, R"({"beta": "fast"})"), nlohmann::json::type_error);
}

TEST(ObjectTracker2DFilterConfigs, StageBeforeInitializeIsUndefinedAndUnset) {
    AdaptiveMovingAverageFilter filter;
    filter.SetFilteringStage(FilteringStage::AfterPostprocessing);
    EXPECT_EQ(filter.GetFilteringStage(), FilteringStage::Undefined);
    // "late" names no stage, so Initialize fails. Even so the setter works from here on, while
    // before the call it had no effect: what counts is that Initialize ran, not that it succeeded.
    EXPECT_FALSE(filter.Initialize(section(R"({"stage": "late"})")));
    EXPECT_EQ(filter.GetFilteringStage(), FilteringStage::Undefined);
    filter.SetFilteringStage(FilteringStage::AfterPostprocessing);
    EXPECT_EQ(filter.GetFilteringStage(), FilteringStage::AfterPostprocessing);
}

}  // namespace
