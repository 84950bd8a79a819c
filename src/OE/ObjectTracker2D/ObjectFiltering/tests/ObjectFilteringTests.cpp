/*
 * Checks the detection filters, the provider that chains them, and the comparers with their sort.
 * Filters are created through the factory by their configured names, so the registry entries are
 * exercised along with the rules. Most expectations sit in case tables of a JSON section, an input
 * and the outcome; the provider and sort tests compare shared pointers, which proves that the very
 * same objects come out, in the expected order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectComparers.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectFilteringProvider.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectFilters.h"

namespace {

using namespace OE::ObjectTracker2D;
using OE::JsonFileReader;
using OE::Testing::VisionLogCapture;
using Box = cv::Rect_<float>;

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Accepts any JSON value, including an array or null, which the comparer cases below use as
// sections without members.
std::shared_ptr<JsonFileReader> section(const std::string& text) {
    return std::make_shared<JsonFileReader>(nlohmann::json::parse(text));
}

std::shared_ptr<Object> boxed(Box box, float confidence = 0.5f) {
    auto object = std::make_shared<Object>();
    object->boundingBox = box;
    object->confidence = confidence;
    return object;
}

// A box of the given size centred at (cx, cy).
Box centred(float cx, float cy, float w = 0.1f, float h = 0.1f) { return {cx - w / 2, cy - h / 2, w, h}; }

TEST(ObjectTracker2DObjectFilters, RemovalRules) {
    struct Case {
        const char* type;
        const char* section;
        Box box;
        bool removed;
    };
    // The limits use binary fractions so that equality is exact. An area of 0.5 * 0.5 = 0.25 meets
    // the minimum and stays, while 0.5 * 0.25 = 0.125 goes. For the region from 0.25 to 0.75, a
    // centre at 0.25 is inside and one at 0.75 is outside. A NaN width passes the area filter, yet
    // a NaN x fails the region. The last region runs from 0.8 to 1.3, past the frame, and so keeps
    // a centre at 1.2.
    const Case cases[] = {
        {"min_area", R"({"min_area": 0.25})", {0, 0, 0.5f, 0.5f}, false},
        {"min_area", R"({"min_area": 0.25})", {0, 0, 0.5f, 0.25f}, true},
        {"min_area", R"({"min_area": 0.25})", {0, 0, NAN_F, 1}, false},
        {"min_height", R"({"min_height": 0.25})", {0, 0, 0.1f, 0.25f}, false},
        {"min_height", R"({"min_height": 0.25})", {0, 0, 0.9f, 0.125f}, true},
        {"ROI", R"({"x": 0.25, "y": 0.25, "width": 0.5, "height": 0.5})", centred(0.25f, 0.5f, 0.5f, 0.5f), false},
        {"ROI", R"({"x": 0.25, "y": 0.25, "width": 0.5, "height": 0.5})", centred(0.75f, 0.5f, 0.5f, 0.5f), true},
        {"ROI", R"({"x": 0.25, "y": 0.25, "width": 0.5, "height": 0.5})", centred(0.5f, 0.24f), true},
        {"ROI", R"({"x": 0.25, "y": 0.25, "width": 0.5, "height": 0.5})", {NAN_F, 0.5f, 0.1f, 0.1f}, true},
        {"ROI", R"({"x": 0.8, "y": 0, "width": 0.5, "height": 1})", centred(1.2f, 0.5f), false},
    };
    for (const Case& c : cases) {
        auto filter = ObjectFilteringFunctionFactory::Instance().registry().create(c.type);
        // Asserts rather than expects, because the next line dereferences the filter.
        ASSERT_TRUE(filter) << c.type;
        ASSERT_TRUE(filter->Initialize(section(c.section))) << c.section;
        EXPECT_EQ(filter->Filter(boxed(c.box)), c.removed) << c.type << " " << c.section << " " << c.box;
    }
    // (0.2 + 0.2 + 0.2) * 0.5 = 0.3 on both axes.
    const cv::Point_<float> centre = ROIObjectFilter::GetRectCenter({0.2f, 0.2f, 0.2f, 0.2f});
    EXPECT_FLOAT_EQ(centre.x, 0.3f);
    EXPECT_FLOAT_EQ(centre.y, 0.3f);
}

TEST(ObjectTracker2DObjectFilters, SetupRefusals) {
    struct Case {
        const char* type;
        const char* section;
    };
    // Each section breaks one limit: a minimum that is absent, zero or negative, a region size of
    // 0 or above 1, or an origin outside 0 to 1.
    for (const Case& c :
         {Case{"min_area", "{}"}, Case{"min_area", R"({"min_area": 0})"}, Case{"min_height", R"({"min_height": -1})"},
          Case{"ROI", R"({"x": 0.1, "y": 0.1, "width": 0, "height": 0.5})"},
          Case{"ROI", R"({"x": 0.1, "y": 0.1, "width": 0.5, "height": 1.5})"},
          Case{"ROI", R"({"x": -0.1, "y": 0.1, "width": 0.5, "height": 0.5})"},
          Case{"ROI", R"({"x": 0.1, "y": 1.1, "width": 0.5, "height": 0.5})"}}) {
        auto filter = ObjectFilteringFunctionFactory::Instance().registry().create(c.type);
        EXPECT_FALSE(filter->Initialize(section(c.section))) << c.type << " " << c.section;
    }
    // Names must match the registry exactly; the class-like spelling creates nothing.
    EXPECT_FALSE(ObjectFilteringFunctionFactory::Instance().registry().create("MinArea"));
    auto filter = ObjectFilteringFunctionFactory::Instance().registry().create("min_height");
    // A value of the wrong type throws instead of returning false, so callers see it differently
    // from an out-of-range number.
    EXPECT_THROW(filter->Initialize(section(R"({"min_height": "tall"})")), nlohmann::json::type_error);
}

TEST(ObjectTracker2DObjectFilteringProvider, ListOrderStopsAtFirstRejection) {
    ObjectFilteringProvider provider;
    // Has to exist before Setup runs, so that both error lines are captured.
    VisionLogCapture log;
    // The first section lacks its minimum and the second names no known filter. Each logs one
    // line, in list order, and the two valid sections behind them are still taken up.
    provider.Setup({section(R"({"type": "min_area"})"), section(R"({"type": "Nope"})"),
                    section(R"({"type": "min_height", "min_height": 0.2})"),
                    section(R"({"type": "ROI", "x": 0, "y": 0, "width": 0.5, "height": 1})")});
    const auto texts = log.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("[ObjectFilteringProvider/Setup] Failed initialization for filter min_area"),
              std::string::npos);
    EXPECT_NE(texts[1].find("[ObjectFilteringProvider/Setup] No filter found"), std::string::npos);
    ASSERT_EQ(provider.filters().size(), 2u);

    // The height limit of 0.2 removes shortOne at 0.1, and the region, which ends at x = 0.5,
    // removes right with its centre at 0.7. The other two pass both filters and keep their
    // relative order.
    const auto keptLeft = boxed(centred(0.2f, 0.5f, 0.1f, 0.3f));
    const auto shortOne = boxed(centred(0.2f, 0.5f, 0.1f, 0.1f));
    const auto right = boxed(centred(0.7f, 0.5f, 0.1f, 0.3f));
    const auto keptToo = boxed(centred(0.4f, 0.2f, 0.2f, 0.25f));
    std::vector<std::shared_ptr<Object>> objects{keptLeft, shortOne, right, keptToo};
    provider.Filter(objects);
    EXPECT_EQ(objects, (std::vector<std::shared_ptr<Object>>{keptLeft, keptToo}));

    ObjectFilteringProvider empty;
    empty.Setup({});
    std::vector<std::shared_ptr<Object>> all{right, shortOne};
    empty.Filter(all);
    EXPECT_EQ(all.size(), 2u);
}

TEST(ObjectTracker2DObjectComparers, ConfidenceAndProximity) {
    ConfidenceObjectComparer confidence;
    const auto high = boxed(centred(0.9f, 0.9f), 0.9f);
    const auto low = boxed(centred(0.3f, 0.3f), 0.2f);
    const auto tie = boxed(centred(0.5f, 0.5f), 0.9f);
    const auto nan = boxed(centred(0.5f, 0.5f), NAN_F);
    EXPECT_TRUE(confidence.Compare(high, low));
    EXPECT_FALSE(confidence.Compare(low, high));
    // A tie is false in both directions, as a strict ordering requires. NaN below gives the same
    // answers against any score, which is why the sort has to separate such objects first.
    EXPECT_FALSE(confidence.Compare(high, tie));
    EXPECT_FALSE(confidence.Compare(tie, high));
    EXPECT_FALSE(confidence.Compare(nan, low));
    EXPECT_FALSE(confidence.Compare(low, nan));

    struct Case {
        const char* section;
        bool ok;
        float x, y;
    };
    // A lone "X" or "Y" is stored even though the section is refused. Booleans are read as
    // numbers, true as 1 and false as 0, and an array has no members, so both references stay 0.
    for (const Case& c : {Case{R"({"X": 0.5})", false, 0.5f, 0.0f}, Case{R"({"X": true, "Y": false})", true, 1, 0},
                          Case{R"({"Y": 0.25})", false, 0.0f, 0.25f}, Case{"[0.5, 0.5]", false, 0, 0},
                          Case{R"({"X": 0.3, "Y": 0.3})", true, 0.3f, 0.3f}}) {
        // A new comparer for each case, so that a key missing from the section shows the default 0
        // and not the previous case's value.
        ProximityObjectComparer proximity;
        EXPECT_EQ(proximity.Initialize(section(c.section)), c.ok) << c.section;
        EXPECT_FLOAT_EQ(proximity.referenceX, c.x) << c.section;
        EXPECT_FLOAT_EQ(proximity.referenceY, c.y) << c.section;
    }
    ProximityObjectComparer proximity;
    EXPECT_THROW(proximity.Initialize(section(R"({"X": "0.5", "Y": 0.5})")), nlohmann::json::type_error);
    proximity.Initialize(section(R"({"X": 0.3, "Y": 0.3})"));
    const auto atReference = boxed({0.2f, 0.2f, 0.2f, 0.2f}, 0.1f);
    // The box's centre is 0.3 only up to float rounding, hence the tolerance instead of an exact
    // zero.
    EXPECT_NEAR(proximity.distance(*atReference), 0.0, 1e-7);
    EXPECT_TRUE(proximity.Compare(atReference, high));
    EXPECT_FALSE(proximity.Compare(high, atReference));
    EXPECT_FALSE(proximity.Compare(atReference, atReference));
}

TEST(ObjectTracker2DObjectComparers, RegistryFallbackAndNaNSafeSort) {
    const auto section06 = section(R"({"X": 0.6})");
    struct Case {
        const char* name;
        std::shared_ptr<JsonFileReader> params;
        bool proximity;
    };
    // Only a known name with a complete section yields the proximity comparer. A section without
    // "Y" and a lower-case name both fall back to confidence, and the confidence comparer itself
    // accepts even a null section.
    for (const Case& c : {Case{"Proximity", section(R"({"X": 0, "Y": 0})"), true}, Case{"Proximity", section06, false},
                          Case{"proximity", section("{}"), false}, Case{"", section("{}"), false},
                          Case{"Confidence", section("null"), false}}) {
        const auto comparer = MakeObjectComparer(c.name, c.params);
        ASSERT_TRUE(comparer) << c.name;
        EXPECT_EQ(dynamic_cast<ProximityObjectComparer*>(comparer.get()) != nullptr, c.proximity) << c.name;
        EXPECT_EQ(dynamic_cast<ConfidenceObjectComparer*>(comparer.get()) != nullptr, !c.proximity) << c.name;
    }
    // The fallback covers refused sections, not malformed ones: the type error reaches the caller.
    EXPECT_THROW(MakeObjectComparer("Proximity", section(R"({"X": [1]})")), nlohmann::json::type_error);

    // Many NaN confidences among real ones: NaNs go last in their order, the rest sort stably.
    std::vector<std::shared_ptr<Object>> objects, nans;
    for (int i = 0; i < 40; ++i) {
        // Every third object, starting with the first, gets NaN: 14 of the 40. The others cycle
        // through 0, 0.2, 0.4, 0.6 and 0.8, so there are many ties among the 26 real scores.
        const float score = (i % 3 == 0) ? NAN_F : static_cast<float>(i % 5) / 5.0f;
        objects.push_back(boxed(centred(0.5f, 0.5f), score));
        if (std::isnan(score))
            nans.push_back(objects.back());
    }
    ConfidenceObjectComparer confidence;
    SortObjects(objects, confidence);
    const std::size_t real = objects.size() - nans.size();
    // Equal neighbours are allowed, since the scores repeat.
    for (std::size_t i = 1; i < real; ++i)
        EXPECT_GE(objects[i - 1]->confidence, objects[i]->confidence) << i;
    // Compares pointers and not scores, because NaN is unequal even to itself.
    EXPECT_EQ(std::vector<std::shared_ptr<Object>>(objects.begin() + static_cast<std::ptrdiff_t>(real), objects.end()),
              nans);

    ProximityObjectComparer proximity;
    proximity.Initialize(section(R"({"X": 0.5, "Y": 0.5})"));
    // The NaN x makes the centre and hence the distance NaN. This box goes in first and must come
    // out last, behind far at a distance of about 0.566.
    const auto nanBox = boxed({NAN_F, 0.5f, 0.1f, 0.1f});
    const auto near = boxed(centred(0.5f, 0.5f));
    const auto far = boxed(centred(0.9f, 0.9f));
    std::vector<std::shared_ptr<Object>> boxes{nanBox, far, near};
    SortObjects(boxes, proximity);
    EXPECT_EQ(boxes, (std::vector<std::shared_ptr<Object>>{near, far, nanBox}));
}

}  // namespace
