/*
 * Drives AnalyticsManager through its public calls and checks what it hands back: built-in events
 * addressed by number, custom events keyed by name and camera type, and tracking events keyed by
 * name. Every test builds its own manager, so counts and order numbers start from nothing. Content
 * values take a further path, from addCustomEvent through the effectsManagerDelegate pointer to a
 * weakly held delegate, and two small structs here play those two roles.
 */
#include "Src/Common/AnalyticsDelegate.h"
#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/ExceptionBase.h"
#include "testing/engine/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <thread>

using BV::AnalyticsManager;
using BV::CameraType;

namespace {

// Keeps the content values in the order they are delivered. The other callbacks do nothing, so a
// test sees no trace of them.
struct RecordingDelegate : BV::AnalyticsDelegate {
    void reportAnalytics(AnalyticsManager&) override {}
    void reportLensAnalytics(AnalyticsManager&, const std::string&) override {}
    void reportContentEvent(const std::string& value) override { contents.push_back(value); }
    void reportTrackingEvents(AnalyticsManager&) override {}
    std::vector<std::string> contents;
};

// Holds the delegate weakly, so the test decides when it dies by dropping its own shared pointer.
struct DelegateSource : BV::EffectsManagerDelegate {
    const std::weak_ptr<BV::AnalyticsDelegate>& analyticsDelegate() const override { return delegate; }
    std::weak_ptr<BV::AnalyticsDelegate> delegate;
};

}  // namespace

TEST(AnalyticsManager, BuiltInEventUpdateRule) {
    AnalyticsManager manager;
    // The total is 2 + 5 + 5 = 12. The second 5 only equals the maximum, so with ties kept by the
    // earlier one, maxIndex 2 counts from one: the first 5 is the second event.
    for (double value : {2.0, 5.0, 5.0})
        manager.addEvent(3, value, "");
    const AnalyticsManager::EventData* record = manager.getEventData(3);
    EXPECT_EQ(record->count, 3);
    EXPECT_DOUBLE_EQ(record->total, 12.0);
    EXPECT_DOUBLE_EQ(record->max, 5.0);
    EXPECT_EQ(record->maxIndex, 2);  // ties keep the earlier maximum

    // Values that do not rise above zero leave both max and maxIndex at 0.
    for (double value : {0.0, -1.0})
        manager.addEvent(4, value, "t");
    EXPECT_DOUBLE_EQ(manager.getEventData(4)->max, 0.0);
    EXPECT_EQ(manager.getEventData(4)->maxIndex, 0);
    EXPECT_EQ(manager.getEventData(4)->value, "t");

    manager.addEvent(20, 1.0, "");  // outside the table: ignored, not written past it
    manager.addEvent(-1, 1.0, "");
    // Number 19 is the last one with a name, so -1 and 20 lie just outside on either side. There a
    // name comes back empty and a record comes back null, so callers must check the pointer.
    EXPECT_EQ(AnalyticsManager::getEventName(19), "CoreManager::render");
    EXPECT_EQ(AnalyticsManager::getEventName(20), "");
    EXPECT_EQ(AnalyticsManager::getEventName(-1), "");
    EXPECT_EQ(manager.getEventData(20), nullptr);
    EXPECT_EQ(manager.getEventData(-1), nullptr);

    // clearData resets the built-in records only. Custom events survive it and go with
    // cleanCustomEventsMap.
    manager.addCustomEvent("kept", "v", CameraType::Front);
    manager.clearData();
    EXPECT_EQ(manager.getEventData(3)->count, 0);
    EXPECT_EQ(manager.getLensEventsVector().size(), 1u);
}

TEST(AnalyticsManager, TimedEventRecordsOnceWithAManagerOnly) {
    AnalyticsManager manager;
    { BV::AnalyticsEvent none(nullptr, 7); }
    { BV::AnalyticsEvent timed(&manager, 7); }
    // The timer with a null manager records nothing, and the other has added its one event by the
    // end of its scope. The empty scope may take no measurable time, so the total is only required
    // not to be negative.
    EXPECT_EQ(manager.getEventData(7)->count, 1);
    EXPECT_GE(manager.getEventData(7)->total, 0.0);
    EXPECT_EQ(manager.getEventData(7)->value, "");
}

TEST(AnalyticsManager, CustomEventsAreKeptPerCameraTypeWithTheirOrder) {
    AnalyticsManager manager;
    // Order numbers run separately for each camera type: "a" is 1 for Front and 1 again for Back,
    // and "b" is 2 for Front. The fourth call finds "a" for Front again, so it raises the count to
    // 2 and replaces the value with "4".
    manager.addCustomEvent("a", "1", CameraType::Front);
    manager.addCustomEvent("a", "2", CameraType::Back);
    manager.addCustomEvent("b", "3", CameraType::Front);
    manager.addCustomEvent("a", "4", CameraType::Front);  // a repeat keeps its number
    const auto events = manager.getLensEventsVector();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "a");
    EXPECT_EQ(events[0].cameraType, 0);
    EXPECT_EQ(events[0].order, 1);
    EXPECT_EQ(events[0].count, 2);
    EXPECT_EQ(events[0].value, "4");
    EXPECT_EQ(events[1].cameraType, 1);
    EXPECT_EQ(events[1].order, 1);
    EXPECT_EQ(events[2].name, "b");
    EXPECT_EQ(events[2].order, 2);
    // The key text is the name followed directly by the camera number.
    EXPECT_EQ((AnalyticsManager::CustomEventKey{"score", 1}.text()), "score1");

    // Names whose key texts would collide stay two events.
    manager.addCustomEvent("x-", "p", CameraType::Back);
    // "x-" with Back (1) reads "x-1", and so does "x" with a camera number of -1. Keys must
    // therefore be compared by their two fields; comparing the texts would merge these events and
    // give 4 instead of 5.
    manager.addCustomEvent("x", "q", CameraType::NotInitialized);
    EXPECT_EQ(manager.getLensEventsVector().size(), 5u);

    manager.cleanCustomEventsMap();
    EXPECT_TRUE(manager.getLensEventsVector().empty());
    manager.addCustomEvent("c", "", CameraType::Front);
    EXPECT_EQ(manager.getLensEventsVector()[0].order, 1);  // numbering restarts

    // The events come in the byte order of their key texts: "c0" < "c01" < "c1".
    manager.addCustomEvent("c", "", CameraType::Back);
    manager.addCustomEvent("c0", "", CameraType::Back);
    const auto ordered = manager.getLensEventsVector();
    ASSERT_EQ(ordered.size(), 3u);
    // The key texts are "c0" for "c" with Front, "c01" for "c0" with Back and "c1" for "c" with
    // Back.
    EXPECT_EQ(ordered[0].cameraType, 0);
    EXPECT_EQ(ordered[1].name, "c0");
    EXPECT_EQ(ordered[2].name, "c");
    EXPECT_EQ(ordered[2].cameraType, 1);
}

TEST(AnalyticsManager, LimitsRejectNewKeysAndLongTexts) {
    AnalyticsManager manager;
    // Fills the manager to exactly its limit of 256 distinct names.
    for (int i = 0; i < 256; ++i)
        manager.addTrackingEvent(std::string("e").append(std::to_string(i)), "v");
    // The message counts the refused event too, 256 + 1 = 257. The check comes before anything is
    // stored, so the size further down is still 256.
    const std::string message = BV::Testing::exceptionMessageOf([&] { manager.addTrackingEvent("new", "v"); });
    EXPECT_EQ(message,
              "[AnalyticsManager] Analytic event parameters is out of limits:\n\tEvents: 257 out of 256\n"
              "\tName length: 3 out of 1024\n\tValue length: 1 out of 1024\n\tName:\n\tnew\n\tValue:\n\tv\n");
    EXPECT_EQ(BV::Testing::exceptionMessageOf([&] { manager.addTrackingEvent("e0", "again"); }),
              "");  // existing key accepted
    EXPECT_EQ(manager.getTrackingEventsVector().size(), 256u);

    AnalyticsManager custom;
    // A length of exactly 1024 is accepted for name and value alike; one character more in either
    // is refused and leaves no event behind.
    EXPECT_EQ(BV::Testing::exceptionMessageOf(
                  [&] { custom.addCustomEvent(std::string(1024, 'n'), std::string(1024, 'v'), CameraType::Front); }),
              "");
    EXPECT_NE(
        BV::Testing::exceptionMessageOf([&] { custom.addCustomEvent(std::string(1025, 'n'), "v", CameraType::Front); }),
        "");
    EXPECT_NE(
        BV::Testing::exceptionMessageOf([&] { custom.addCustomEvent("n", std::string(1025, 'v'), CameraType::Front); }),
        "");
    EXPECT_EQ(custom.getLensEventsVector().size(), 1u);
}

TEST(AnalyticsManager, ContentValuesReachALiveDelegateUpToOneHundred) {
    AnalyticsManager manager;
    // This value already takes one of the hundred places, although nobody receives it.
    manager.addCustomEvent("CONTENT", "before", CameraType::Front);  // no delegate source: counted only
    DelegateSource source;
    manager.effectsManagerDelegate = &source;
    auto delegate = std::make_shared<RecordingDelegate>();
    source.delegate = delegate;
    // Together with "before" these make 101 content events. The values "1" to "99" are the 2nd to
    // the 100th and are delivered, which gives 99 deliveries, while the counter stops at 100.
    for (int i = 1; i < 101; ++i)
        manager.addCustomEvent("CONTENT", std::to_string(i), CameraType::Front);
    EXPECT_EQ(manager.contentEventCount(), 100);
    ASSERT_EQ(delegate->contents.size(), 99u);
    EXPECT_EQ(delegate->contents.back(), "99");
    EXPECT_EQ(manager.getLensEventsVector()[0].value, "100");  // the 101st is recorded, not delivered
    // Cleaning the custom events also restarts the content count; otherwise "fresh" would still be
    // over the limit and would not arrive.
    manager.cleanCustomEventsMap();
    manager.addCustomEvent("CONTENT", "fresh", CameraType::Front);
    EXPECT_EQ(delegate->contents.back(), "fresh");
    // This was the only owner, so the weak pointer in the source has expired when the next event
    // arrives.
    delegate.reset();
    manager.addCustomEvent("CONTENT", "gone", CameraType::Front);  // delegate dead: nothing delivered
}

TEST(AnalyticsManager, TrackingEventsFromManyThreads) {
    AnalyticsManager manager;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&manager, t] {
            // Each thread uses ten names of its own, five times each, so 4 * 10 = 40 events with a
            // count of 5 must remain. A lost insertion or update would change one of these
            // numbers.
            for (int i = 0; i < 50; ++i)
                manager.addTrackingEvent(
                    std::string("t").append(std::to_string(t)).append("-").append(std::to_string(i % 10)), "x");
        });
    for (auto& thread : threads)
        thread.join();
    const auto events = manager.getTrackingEventsVector();
    ASSERT_EQ(events.size(), 40u);
    for (const auto& event : events)
        EXPECT_EQ(event.count, 5);
    manager.cleanTrackingEventsMap();
    EXPECT_TRUE(manager.getTrackingEventsVector().empty());
}
