/*
 * Covers the path from a filter's name in JSON to a running chain: the registry creates filters by
 * name, a provider initializes them and sorts them by stage, and Update runs one stage's filters
 * over an object. List order within a stage is part of the result. The two providers treat Setup
 * differently: the general one takes a list of typed entries and skips bad ones, while the pet one
 * builds a fixed set from a single section and rejects other counts. Log output is captured to
 * check what Setup reports.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/Filtering/AdaptiveMovingAverageFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/DefaultPetFilteringProvider.h"
#include "src/OE/ObjectTracker2D/Filtering/FilteringFunctionFactory.h"
#include "src/OE/ObjectTracker2D/Filtering/IFilteringProvider.h"
#include "src/OE/ObjectTracker2D/Filtering/testing/FilterTestSupport.h"

namespace {

using namespace OE::ObjectTracker2D;
using namespace OE::ObjectTracker2D::Testing;
using OE::Testing::VisionLogCapture;

std::vector<std::shared_ptr<OE::JsonFileReader>> sections(const std::vector<std::string>& texts) {
    std::vector<std::shared_ptr<OE::JsonFileReader>> result;
    for (const std::string& text : texts)
        result.push_back(section(text));
    return result;
}

TEST(ObjectTracker2DFilterRegistry, NamesAreExact) {
    const auto& registry = FilteringFunctionFactory::Instance().registry();
    EXPECT_EQ(&FilteringFunctionFactory::Instance(), &FilteringFunctionFactory::Instance());
    // The names do not follow one pattern: "AdaptiveMovingAverage" lacks the "Filter" ending, and
    // the range filter ends in "FilterFunction". Near misses in the second list, such as a
    // different first letter, give null. Each create call returns a new filter, which has no stage
    // until it is initialized.
    for (const char* name :
         {"AdaptiveMovingAverage", "PetHeatmapFillerFilter", "PetHeatmapLandmarkFreezeFilter",
          "HeatmapPredictionRangeFilterFunction", "EventHandlerFilter", "OneEuroFilter", "SkeletonStabilizerFilter"}) {
        auto filter = registry.create(name);
        ASSERT_TRUE(filter) << name;
        EXPECT_EQ(filter->GetFilteringStage(), FilteringStage::Undefined) << name;
        EXPECT_NE(filter, registry.create(name));
    }
    for (const char* name : {"AdaptiveMovingAverageFilter", "HeatmapPredictionRangeFilter", "oneEuroFilter", ""})
        EXPECT_FALSE(registry.create(name)) << name;
    EXPECT_EQ(registry.creators().size(), 7u);

    const FilteringFunctionFactory* seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the joins come before the slots are read, so no
    // lock is needed.
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &FilteringFunctionFactory::Instance(); });
    for (auto& thread : threads)
        thread.join();
    for (const auto* instance : seen)
        EXPECT_EQ(instance, &FilteringFunctionFactory::Instance());
}

TEST(ObjectTracker2DFilteringProvider, StagesListOrderAndBadEntries) {
    IFilteringProvider provider;
    VisionLogCapture log;
    // An unknown type and a refused config (beta 0) each log one line, in list order, and are left
    // out; the entries after them are still set up.
    provider.Setup(sections({
        R"({"type": "HeatmapPredictionRangeFilterFunction", "stage": "after_postprocessing", "right_border": 2})",
        R"({"type": "Nope"})",
        R"({"type": "HeatmapPredictionRangeFilterFunction", "stage": "before_postprocessing", "left_border": 0.5, "right_border": 1.5})",
        R"({"type": "OneEuroFilter", "beta": 0})",
        R"({"type": "HeatmapPredictionRangeFilterFunction", "stage": "before_postprocessing", "right_border": 3})",
    }));
    const auto texts = log.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("[FilteringProvider/Setup] No filter found"), std::string::npos);
    EXPECT_NE(texts[1].find("[FilteringProvider/Setup] Failed initialization for filter OneEuroFilter"),
              std::string::npos);
    EXPECT_EQ(provider.filters(FilteringStage::BeforePostprocessing).size(), 2u);
    EXPECT_EQ(provider.filters(FilteringStage::AfterPostprocessing).size(), 1u);

    // Before: (x + 0.5) then x * 3; after: x * 2. Order shows in the result.
    auto object = std::make_shared<Object>();
    object->boundingBox = {0.1f, 0.1f, 0.1f, 0.1f};
    // With borders 0.5 and 1.5 the first filter only shifts, with 0 and 3 the second only scales:
    // (0.1 + 0.5) * 3 = 1.8. The reverse order would give 0.1 * 3 + 0.5 = 0.8. The later stage
    // doubles 1.8 to 3.6.
    provider.Update(object, frame(1), FilteringStage::BeforePostprocessing);
    EXPECT_FLOAT_EQ(object->boundingBox.x, (0.1f + 0.5f) * 3.0f);
    provider.Update(object, frame(1), FilteringStage::AfterPostprocessing);
    EXPECT_FLOAT_EQ(object->boundingBox.x, (0.1f + 0.5f) * 3.0f * 2.0f);
    // No filters run for Undefined, so the box keeps its 3.6.
    provider.Update(object, frame(1), FilteringStage::Undefined);
    EXPECT_FLOAT_EQ(object->boundingBox.x, 3.6f);

    // Setup replaces the earlier filters instead of adding to them, and an empty list clears them.
    provider.Setup(sections({R"({"type": "OneEuroFilter"})"}));
    EXPECT_TRUE(provider.filters(FilteringStage::AfterPostprocessing).empty());
    EXPECT_EQ(provider.filters(FilteringStage::BeforePostprocessing).size(), 1u);
    provider.Setup({});
    EXPECT_TRUE(provider.filters(FilteringStage::BeforePostprocessing).empty());
    // A type that is not a string throws; it is not logged and skipped like an unknown name.
    EXPECT_THROW(provider.Setup(sections({R"({"type": 3})"})), nlohmann::json::type_error);
}

TEST(ObjectTracker2DFilteringProvider, DefaultPetProviderFromOneSmoothingSection) {
    // Exactly one section is expected. None or two give a single log line and build nothing, not
    // even the filter that needs no settings from the section.
    for (std::size_t count : {0u, 2u}) {
        DefaultPetFilteringProvider provider;
        VisionLogCapture log;
        provider.Setup(sections(std::vector<std::string>(count, "{}")));
        EXPECT_EQ(log.texts().size(), 1u);
        EXPECT_NE(log.texts().at(0).find("Filtering isn't setup"), std::string::npos);
        EXPECT_TRUE(provider.filters(FilteringStage::BeforePostprocessing).empty());
    }

    DefaultPetFilteringProvider provider;
    // The "stage" and "component" given under "bbox_xy" are overridden: that filter still runs
    // after postprocessing on the box position, and only its sigma2 of 0.2 is taken over. Parts
    // without a section, here "bbox_wh" and "direction", are built from the defaults 0.05 and 0.1.
    provider.Setup(sections({R"({"bbox_xy": {"sigma2": 0.2, "stage": "before_postprocessing", "component": "global"},
                                 "landmark": {"min_alpha": 0.3}})"}));
    ASSERT_EQ(provider.filters(FilteringStage::BeforePostprocessing).size(), 1u);
    const auto& after = provider.filters(FilteringStage::AfterPostprocessing);
    ASSERT_EQ(after.size(), 4u);
    const ComponentTypeStrings::EnumType components[] = {
        ComponentTypeStrings::BoundingBoxXY, ComponentTypeStrings::BoundingBoxWH, ComponentTypeStrings::Landmark,
        ComponentTypeStrings::Direction};
    const float sigmas[] = {0.2f, 0.05f, 0.05f, 0.05f};
    const float alphas[] = {0.1f, 0.1f, 0.3f, 0.1f};
    for (std::size_t i = 0; i < 4; ++i) {
        // The list holds base pointers, so the cast is needed to reach the config; ASSERT stops
        // before a null result is used.
        const auto* average = dynamic_cast<const AdaptiveMovingAverageFilter*>(after[i].get());
        ASSERT_TRUE(average) << i;
        EXPECT_EQ(average->config()->component, components[i]) << i;
        EXPECT_FLOAT_EQ(average->config()->sigma2, sigmas[i]) << i;
        EXPECT_FLOAT_EQ(average->config()->min_alpha, alphas[i]) << i;
    }

    // A second Setup with a bad count keeps what the first built.
    provider.Setup({});
    EXPECT_EQ(provider.filters(FilteringStage::AfterPostprocessing).size(), 4u);
    // A valid section rebuilds the set, so the counts stay at 4 and 1 and do not double.
    provider.Setup(sections({"{}"}));
    EXPECT_EQ(provider.filters(FilteringStage::AfterPostprocessing).size(), 4u);
    EXPECT_EQ(provider.filters(FilteringStage::BeforePostprocessing).size(), 1u);

    // The whole chain runs: the filler fills the centre before, the averages smooth after.
    auto object = std::make_shared<Object>();
    object->landmarks = {{"lefteye", landmark(0.4f, 0.5f)}, {"righteye", landmark(0.6f, 0.5f)}};
    // The stages must run in this order: the object starts with only the eyes, and the centre and
    // "main" direction have to exist before the averages can smooth them.
    provider.Update(object, frame(1), FilteringStage::BeforePostprocessing);
    provider.Update(object, frame(1), FilteringStage::AfterPostprocessing);
    EXPECT_EQ(object->landmarks.count("center"), 1u);
    EXPECT_EQ(object->directions.count("main"), 1u);
}

}  // namespace
