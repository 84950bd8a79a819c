/*
 * Sets event values from native code and from scripts, then reads back what the analytics manager
 * recorded. Numbers and durations arrive as text, and a record is told apart by its name and
 * camera, with a count of how often it was set.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/AnalyticsSystem.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::StoreLens;

namespace {
// The manager is declared before the lens so that it is destroyed after it: the effect holds a
// plain pointer to it.
struct AnalyticsLens {
    AnalyticsLens() {
        lens.open();
        effect().setAnalyticsManager(&manager);
    }
    BV::ComplexEffect& effect() { return lens.effect(); }
    Infrastructure::AnalyticsSystem& analytics() { return *lens.scene->getSystem<Infrastructure::AnalyticsSystem>(); }
    // The result points into events, which the next call replaces, so use one record before asking
    // for another.
    const BV::AnalyticsManager::EventData* event(const std::string& name) {
        for (const auto& record : events = manager.getLensEventsVector())
            if (record.name == name)
                return &record;
        return nullptr;
    }
    BV::AnalyticsManager manager;
    StoreLens lens;
    std::vector<BV::AnalyticsManager::EventData> events;
};
}  // namespace

TEST(Analytics, SetsValuesInEachForm) {
    AnalyticsLens lens;
    lens.effect().setCameraType(BV::CameraType::Back);
    auto& analytics = lens.analytics();
    analytics.setEventValue("int", 7);
    analytics.setEventValue("float", 2.5);
    analytics.setEventValue("time", std::chrono::duration<double, std::milli>(1500));
    EXPECT_EQ(lens.lens.eval("analyticsSystem.setEventValue('text', 'v1')"), "undefined");
    lens.lens.eval("analyticsSystem.setEventValue('text', 'v2')");
    struct Case {
        const char* name;
        const char* value;
        int count;
    };
    // Setting text twice keeps one record with the later value and a count of 2.
    const Case cases[] = {{"int", "7", 1}, {"float", "2.500000", 1}, {"time", "1500.000000", 1}, {"text", "v2", 2}};
    for (const auto& c : cases) {
        const auto* record = lens.event(c.name);
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->value, c.value) << c.name;
        EXPECT_EQ(record->count, c.count) << c.name;
        EXPECT_EQ(record->cameraType, 1) << c.name;
    }
    lens.effect().setCameraType(BV::CameraType::Front);
    analytics.setEventValue("text", "front");
    // Four names on the back camera and text again on the front one make five.
    EXPECT_EQ(lens.manager.getLensEventsVector().size(), 5u) << "the same name on another camera is another event";
}

TEST(Analytics, PassesOnTheManagersLimitsAndNeedsALensEffect) {
    AnalyticsLens lens;
    EXPECT_THROW(lens.analytics().setEventValue("long", std::string(1025, 'x')), BV::Exception);
    // rfind with position 0 matches only at the start, so this compares the beginning of the
    // message.
    EXPECT_EQ(lens.lens.eval("analyticsSystem.setEventValue('x'.repeat(1025), 'v')")
                  .rfind("ERROR: [AnalyticsManager] Analytic event parameters is out of limits:", 0),
              0u);

    // This scene is made without open() and gets no manager; values are dropped without an error,
    // from native code and script alike.
    StoreLens bare;
    bare.scene = std::make_unique<Scene>(Testing::makeLens());
    bare.scene->getSystem<Infrastructure::AnalyticsSystem>()->setEventValue("nobody", "listens");
    EXPECT_EQ(bare.eval("analyticsSystem.setEventValue('a', 'b')"), "undefined");
}
