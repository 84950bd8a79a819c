// Touch and gesture events over synthetic input handed to the scene's touch data
// provider: screen mode, touch-component mode, move limits, gestures, manipulations,
// scripts and scene files.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Interaction/ManipulateComponent.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/SceneEvents/GestureEvents.h"
#include "Src/Diorel/SceneEvents/TouchEvents.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/ScriptLensFixture.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Diorel/tests/support/TouchRectSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using Events::TouchMoveEvent;
using Input::GestureRecord;
using Input::TouchPoints;
using MoveLimit = TouchMoveEvent::MoveLimit;

namespace {

// The touch states that make an event fire. State 2, a touch that stays where it is, has no name
// here and appears as a bare number in the table of the first test.
constexpr int32_t BEGAN = 0, MOVED = 1, ENDED = 3, CANCELLED = 4;

// One scene object whose events are updated by hand after each frame's input.
struct TouchFrames {
    std::unique_ptr<Scene> scene = Testing::makeScene(0);
    // Built from a reference to the scene, so it has to be declared after it.
    Testing::TouchRects rects{*scene};
    std::shared_ptr<SceneObject> object = scene->addSceneObject("touched");
    std::shared_ptr<Testing::RecordingComponent> owner = std::make_shared<Testing::RecordingComponent>();
    // What each firing saw, in order.
    std::vector<std::string> seen;

    TouchFrames() { object->addComponent(owner); }
    Input::TouchDataProvider& input() { return *scene->getTouchDataProvider(); }

    template <typename Event>
    std::shared_ptr<Event> make(const std::string& type, std::function<std::string(Event&)> describe) {
        // The type name and the Event argument must belong together; if they do not, the cast
        // gives null and the next line would use it.
        auto event = std::dynamic_pointer_cast<Event>(scene->getEventManager()->createEvent(type, BV::uid()));
        event->init(owner.get());
        // The event holds its callback. A shared pointer captured in that callback would make the
        // event keep itself alive, so the callback holds a weak one, which can be locked whenever
        // the event is firing.
        std::weak_ptr<Event> weak = event;
        auto callback = std::make_shared<Events::EventCallback>();
        callback->target =
            Events::EventCallback::Native([this, weak, describe](std::weak_ptr<Events::IEventParameters>) {
                // The description is made during the firing, so the getters report the record that
                // caused it and not the last one of the frame.
                seen.push_back(describe(*weak.lock()));
            });
        event->bind(callback);
        return event;
    }
    std::shared_ptr<Components::TouchComponent> touchComponent(
        const std::vector<Components::TouchComponent::ScreenRect>& areas, SceneObject* on = nullptr) {
        // Without a given object the component goes onto the object the events belong to, which
        // takes those events out of screen mode.
        auto component = std::make_shared<Components::TouchComponent>();
        (on ? on : object.get())->addComponent(component);
        for (const auto& area : areas)
            rects.place(*component, area);
        return component;
    }
    // Hands the frame's input to the provider, swaps it in and updates the events.
    void frame(std::vector<TouchPoints> touches, std::vector<Events::SceneEvent*> events,
               std::vector<GestureRecord> taps = {}) {
        // Input is queued first, made visible by the provider's update, and only then read by the
        // events. They update one after the other in the order given, so seen is sorted by event
        // first and by record second. With an empty event list the input is just swapped in.
        for (auto& t : touches)
            input().addTouchEvent(std::move(t));
        for (auto& t : taps)
            input().addTapGesture(std::move(t));
        input().update();
        for (auto* event : events)
            event->update();
    }
    // Joins the firings with spaces and forgets them, so each call reports what happened since the
    // one before.
    std::string take() {
        std::string text;
        for (const auto& s : seen)
            text += (text.empty() ? "" : " ") + s;
        seen.clear();
        return text;
    }
};

std::string point(int32_t id, glm::vec2 p) {
    // %g drops trailing zeros, so 0.5f prints as 0.5 and a default position prints as 0,0. Tests
    // that care only about the id pass such a default, which is where texts like "9@0,0" come
    // from.
    char text[64];
    std::snprintf(text, sizeof text, "%d@%g,%g", id, p.x, p.y);
    return text;
}
// Returns the bytes of a finished scene file. They are complete only once close has put them into
// the vector, so fill must do all its writing before that.
std::vector<char> sceneBytes(const std::function<void(Serialization::BinarySerializer&)>& fill) {
    Serialization::BinarySerializer writer;
    fill(writer);
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// Gives a braced list of ids and records the type TouchPoints. One such value is one touch event
// and can carry several touches.
TouchPoints touches(std::initializer_list<std::pair<const uint32_t, Input::TouchRecord>> records) { return records; }

}  // namespace

TEST(TouchEvents, ScreenModeFiresOncePerRecordFromATableOfSyntheticTouches) {
    // The touch events of one frame, and what each of the three kinds of event must report for
    // them.
    struct Case {
        const char* name;
        std::vector<TouchPoints> input;
        const char* starts;
        const char* moves;
        const char* ends;
    };
    // One touch event can carry several touches, and each gives its own firing. The first such row
    // lists touch 7 before touch 2, and they must still come out as 2 and then 7.
    const std::vector<Case> cases{
        {"no input", {}, "", "", ""},
        {"two touches begin in one event, ascending ids",
         {touches({{7, {BEGAN, {0.7f, 0.1f}}}, {2, {BEGAN, {0.2f, 0.1f}}}})},
         "2@0.2,0.1 7@0.7,0.1",
         "",
         ""},
        {"a move per event, in arrival order",
         {touches({{1, {MOVED, {0.1f, 0.5f}}}}), touches({{1, {MOVED, {0.2f, 0.5f}}}})},
         "",
         "1@0.1,0.5 1@0.2,0.5",
         ""},
        {"ended and cancelled",
         {touches({{1, {ENDED, {0.1f, 0.1f}}}, {3, {CANCELLED, {0.3f, 0.3f}}}})},
         "",
         "",
         "1@0.1,0.1:false 3@0.3,0.3:true"},
        {"stationary touches fire nothing", {touches({{1, {2, {0.1f, 0.1f}}}})}, "", "", ""},
    };
    for (const Case& c : cases) {
        TouchFrames t;
        auto start = t.make<Events::TouchStartEvent>(
            "TouchStartEvent", [](auto& e) { return "S" + point(e.getTouchId(), e.getTouchPosition()); });
        auto move = t.make<Events::TouchMoveEvent>(
            "TouchMoveEvent", [](auto& e) { return "M" + point(e.getTouchId(), e.getTouchPosition()); });
        auto end = t.make<Events::TouchEndEvent>("TouchEndEvent", [](auto& e) {
            return "E" + point(e.getTouchId(), e.getTouchPosition()) + (e.isCancelled() ? ":true" : ":false");
        });
        t.frame(c.input, {start.get()});
        std::string starts = t.take();
        t.frame({}, {});  // the same input again: it was consumed by the swap
        t.input().update();
        EXPECT_EQ(t.take(), "");
        // The three kinds over the same input.
        for (auto& touchesOfFrame : c.input)
            t.input().addTouchEvent(touchesOfFrame);
        t.input().update();
        start->update();
        const std::string s = t.take();
        // All three events read the same swapped-in input. Reading does not use it up, so the move
        // event still finds its records after the start event has walked the queue.
        move->update();
        const std::string m = t.take();
        end->update();
        const std::string e = t.take();
        auto strip = [](std::string text, char kind) {
            std::string out;
            for (std::size_t i = 0; i < text.size(); ++i)
                if (!(text[i] == kind && (i == 0 || text[i - 1] == ' ')))
                    out += text[i];
            return out;
        };
        EXPECT_EQ(strip(starts, 'S'), c.starts) << c.name;
        EXPECT_EQ(strip(s, 'S'), c.starts) << c.name;
        EXPECT_EQ(strip(m, 'M'), c.moves) << c.name;
        EXPECT_EQ(strip(e, 'E'), c.ends) << c.name;
    }
}

TEST(TouchEvents, GettersReportTheLastRecordAndFailWithoutOne) {
    TouchFrames t;
    auto start = t.make<Events::TouchStartEvent>("TouchStartEvent", [](auto& e) { return point(e.getTouchId(), {}); });
    auto tap = t.make<Events::TapEvent>("TapEvent", [](auto&) { return std::string("tap"); });
    // Both events are updated over an empty frame, so the getters below fail because no record was
    // found, not because the events never ran.
    t.frame({}, {start.get(), tap.get()});
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the text and throws again, so that EXPECT_THROW can check
                // the type of the same exception.
                start->getTouchId();
            } catch (const BV::Exception& e) {
                EXPECT_STREQ(e.what(), "touches empty");
                throw;
            }
        },
        BV::Exception);
    EXPECT_THROW(
        {
            try {
                tap->getTapPosition();
            } catch (const BV::Exception& e) {
                EXPECT_STREQ(e.what(), "taps list empty");
                throw;
            }
        },
        BV::Exception);
    // Inside the second call the second touch is reported; after the frame too.
    t.frame({touches({{1, {BEGAN, {0.1f, 0.1f}}}, {4, {BEGAN, {0.4f, 0.4f}}}})}, {start.get()});
    EXPECT_EQ(t.take(), "1@0,0 4@0,0");
    EXPECT_EQ(start->getTouchId(), 4);
    EXPECT_EQ(start->getTouchPosition(), glm::vec2(0.4f, 0.4f));
    // A tap anywhere fires in screen mode, whatever its state.
    t.frame({}, {tap.get()}, {GestureRecord{4, {0.9f, 0.9f}, {}, {}}, GestureRecord{0, {0.1f, 0.2f}, {}, {}}});
    EXPECT_EQ(t.take(), "tap tap");
    // The last tap of the walk is the one reported afterwards, not the first at (0.9, 0.9).
    EXPECT_EQ(tap->getTapPosition(), glm::vec2(0.1f, 0.2f));
}

TEST(TouchEvents, MoveLimitsChooseRecordsPerTouchAndFrame) {
    struct Case {
        MoveLimit limit;
        int moves;
        const char* fired;
    };
    // With moves at 0.1, 0.2 and 0.3, one point per frame keeps the last and two points keep the
    // first and the last. A single move is both first and last, and still fires just once under
    // the two-point limit.
    const std::vector<Case> cases{
        {MoveLimit::NoLimit, 3, "0.1 0.2 0.3"},       {MoveLimit::OnePointPerFrame, 3, "0.3"},
        {MoveLimit::TwoPointsPerFrame, 3, "0.1 0.3"}, {MoveLimit::NoLimit, 1, "0.1"},
        {MoveLimit::OnePointPerFrame, 1, "0.1"},      {MoveLimit::TwoPointsPerFrame, 1, "0.1"},
    };
    for (const Case& c : cases) {
        TouchFrames t;
        auto move = t.make<TouchMoveEvent>("TouchMoveEvent", [](auto& e) {
            char text[16];
            std::snprintf(text, sizeof text, "%g", e.getTouchPosition().x);
            return std::string(text);
        });
        move->setUpdateLimit(c.limit);
        // Each move is an event of its own for the same touch, so the limit has several records to
        // choose from within one frame.
        std::vector<TouchPoints> input;
        for (int i = 1; i <= c.moves; ++i)
            input.push_back(touches({{5, {MOVED, {0.1f * static_cast<float>(i), 0.0f}}}}));
        t.frame(input, {move.get()});
        EXPECT_EQ(t.take(), c.fired) << static_cast<int>(c.limit) << " with " << c.moves;
    }
    TouchFrames t;
    auto move = t.make<TouchMoveEvent>("TouchMoveEvent", [](auto&) { return std::string(); });
    move->setUpdateLimit(MoveLimit::TwoPointsPerFrame);
    // These values lie just outside the named limits on either side. The setter throws before it
    // stores anything, so the earlier limit remains.
    for (int32_t bad : {3, -1}) {
        EXPECT_THROW(move->setUpdateLimit(static_cast<MoveLimit>(bad)), BV::Exception) << bad;
        EXPECT_EQ(move->getUpdateLimit(), MoveLimit::TwoPointsPerFrame);
    }
    // The caller owns what copy returns, so it goes straight into a unique pointer.
    std::unique_ptr<Events::SceneEvent> copy(move->copy(nullptr, nullptr));
    EXPECT_EQ(dynamic_cast<TouchMoveEvent&>(*copy).getUpdateLimit(), MoveLimit::TwoPointsPerFrame);
    // Two null objects would compare equal, so the source must be shown to have one before the
    // copy is compared with it.
    ASSERT_TRUE(move->getSceneObject());
    EXPECT_EQ(dynamic_cast<TouchMoveEvent&>(*copy).getSceneObject(), move->getSceneObject());
}

TEST(TouchEvents, ComponentModeSeesOnlyTheComponentsTouchesFromTheFrameItIsFound) {
    TouchFrames t;
    auto start =
        t.make<Events::TouchStartEvent>("TouchStartEvent", [](auto& e) { return "S" + point(e.getTouchId(), {}); });
    auto move =
        t.make<Events::TouchMoveEvent>("TouchMoveEvent", [](auto& e) { return "M" + point(e.getTouchId(), {}); });
    auto end = t.make<Events::TouchEndEvent>(
        "TouchEndEvent", [](auto& e) { return "E" + point(e.getTouchId(), {}) + (e.isCancelled() ? "c" : ""); });
    auto tap = t.make<Events::TapEvent>("TapEvent", [](auto& e) {
        char text[32];
        std::snprintf(text, sizeof text, "T%g", e.getTapPosition().x);
        return std::string(text);
    });
    // This order fixes the order of letters in the texts below: start, move, end, tap.
    std::vector<Events::SceneEvent*> all{start.get(), move.get(), end.get(), tap.get()};
    // Screen mode until the object has a touch component.
    t.frame({touches({{9, {BEGAN, {0.9f, 0.9f}}}})}, all);
    EXPECT_EQ(t.take(), "S9@0,0");
    // The area runs from 0 to 0.5 in both directions. In screen mode above a new touch gave a
    // start alone; from here on it gives a start and a move.
    t.touchComponent({{0.0f, 0.0f, 0.5f, 0.5f}});
    // Touch 1 starts inside, touch 2 outside; a tap inside and one outside.
    t.frame({touches({{1, {BEGAN, {0.1f, 0.1f}}}, {2, {BEGAN, {0.7f, 0.7f}}}})}, all,
            {GestureRecord{4, {0.2f, 0.2f}, {}, {}}, GestureRecord{4, {0.8f, 0.2f}, {}, {}}});
    EXPECT_EQ(t.take(), "S1@0,0 M1@0,0 T0.2") << "a new touch also moves; only the component's own";
    // These frames carry no input at all, so the moves come from the component, which remembers
    // that touch 1 is still down.
    for (int i = 0; i < 3; ++i) {
        t.frame({}, all);
        EXPECT_EQ(t.take(), "M1@0,0") << "a touch held still moves once per frame, frame " << i;
    }
    // Wandering out ends it for the component although it is still down.
    t.frame({touches({{1, {MOVED, {0.9f, 0.1f}}}})}, all);
    EXPECT_EQ(t.take(), "E1@0,0");
    t.frame({touches({{1, {MOVED, {0.2f, 0.1f}}}})}, all);
    EXPECT_EQ(t.take(), "S1@0,0 M1@0,0") << "and wandering back in starts it again";
    t.frame({touches({{1, {CANCELLED, {0.2f, 0.1f}}}})}, all);
    // The c marks a cancelled touch. Wandering out gave "E1" without it, so leaving the area
    // counts as an ordinary end.
    EXPECT_EQ(t.take(), "E1@0,0c");
}

TEST(TouchEvents, TheMoveLimitIsStoredByNameInTheSceneFile) {
    TouchFrames t;
    auto written = t.make<TouchMoveEvent>("TouchMoveEvent", [](auto&) { return std::string(); });
    written->setUpdateLimit(MoveLimit::TwoPointsPerFrame);
    // Writes one section with whatever fill puts in it and reads it into a new event. The section
    // name and the begin and end calls have to match on both sides. The new event answers "moved",
    // so a firing after the read would show.
    auto read = [&](const std::function<void(Serialization::BinarySerializer&)>& fill) {
        auto bytes = sceneBytes([&](Serialization::BinarySerializer& w) {
            w.begin("event");
            fill(w);
            w.end();
        });
        auto event = t.make<TouchMoveEvent>("TouchMoveEvent", [](auto&) { return std::string("moved"); });
        Serialization::BinaryDeserializer reader(bytes, t.scene.get());
        reader.begin("event");
        event->read(&reader);
        reader.end();
        return event;
    };
    EXPECT_EQ(read([&](Serialization::BinarySerializer& w) { written->write(&w); })->getUpdateLimit(),
              MoveLimit::TwoPointsPerFrame);
    // A section that stores no limit leaves the event at NoLimit.
    EXPECT_EQ(read([](Serialization::BinarySerializer&) {})->getUpdateLimit(), MoveLimit::NoLimit);

    // A stored number outside the three names is kept as it is; such an event fires no move.
    auto stray = read([](Serialization::BinarySerializer& w) { w.writeInt32(Serialization::Key("movelimit"), 3); });
    EXPECT_EQ(static_cast<int32_t>(stray->getUpdateLimit()), 3);
    t.frame({touches({{5, {MOVED, {0.1f, 0.0f}}}})}, {stray.get()});
    EXPECT_EQ(t.take(), "");
}

// The walk of a queue holds its read lock; it is released when a callback throws, with the
// records appended so far kept, and the move event fires only once it is released.
TEST(TouchEvents, AThrowingCallbackLeavesTheInputUnlockedAndItsRecordsKept) {
    TouchFrames t;
    // The return type is spelled out because a body that only throws would be taken as returning
    // void, and that does not fit the callback make expects.
    auto fail = [](auto&) -> std::string { throw std::runtime_error("callback failed"); };
    auto start = t.make<Events::TouchStartEvent>("TouchStartEvent", fail);
    auto end = t.make<Events::TouchEndEvent>("TouchEndEvent", fail);
    auto tap = t.make<Events::TapEvent>("TapEvent", fail);
    auto press = t.make<Events::LongPressStartEvent>("LongPressStartEvent", fail);
    auto pan = t.make<Events::PanGestureStartEvent>("PanGestureStartEvent", fail);
    // Adds up the queue size seen in each move callback. The frame below holds two touch events
    // and a single moved touch, so one firing has to add exactly 2.
    std::size_t seenInside = 0;
    auto move = t.make<TouchMoveEvent>("TouchMoveEvent", [&t, &seenInside](auto&) {
        seenInside += t.input().getTouchEventData().currentSize();
        return std::string("moved");
    });
    // frame() takes only touches and taps, so the press and the pan are queued beforehand and
    // become visible with the same swap.
    t.input().addLongPressGesture({0, {0.5f, 0.5f}, {}, {}});
    t.input().addPanGesture({0, {0.5f, 0.5f}, {}, {0.25f, 0.0f}});
    t.frame({touches({{1, {BEGAN, {0.1f, 0.1f}}}, {2, {BEGAN, {0.2f, 0.2f}}}}),
             touches({{1, {ENDED, {0.1f, 0.1f}}}, {2, {MOVED, {0.3f, 0.3f}}}})},
            {}, {GestureRecord{4, {0.3f, 0.3f}, {}, {}}});
    // The frame above updated no events, so each one meets its input here for the first time,
    // inside the check that expects the throw.
    for (Events::SceneEvent* event :
         std::initializer_list<Events::SceneEvent*>{start.get(), end.get(), tap.get(), press.get(), pan.get()})
        EXPECT_THROW(event->update(), std::runtime_error) << event->getTypeName();
    EXPECT_EQ(start->getTouchId(), 1) << "the walk stopped at the first record, which stays";
    EXPECT_EQ(end->getTouchId(), 1);
    EXPECT_EQ(tap->getTapPosition(), glm::vec2(0.3f, 0.3f));
    EXPECT_EQ(press->getLongPressPosition(), glm::vec2(0.5f, 0.5f));
    EXPECT_EQ(pan->getTranslation(), glm::vec2(0.25f, 0.0f));

    move->update();
    EXPECT_EQ(t.take(), "moved");
    EXPECT_EQ(seenInside, 2u) << "a move callback may read the queue: it fires after the walk";
    // The next frame's swap takes every read lock again, and the events walk the new input.
    t.frame({touches({{3, {BEGAN, {0.5f, 0.5f}}}})}, {});
    EXPECT_THROW(start->update(), std::runtime_error);
    // The id is now that of the new touch, so neither the earlier throw nor the record kept from
    // it stops the event from reading a later frame.
    EXPECT_EQ(start->getTouchId(), 3);
}

TEST(GestureEvents, LongPressesAndPansTakeTheirStatesInsideTheComponentsArea) {
    TouchFrames t;
    // Left generic because the start and the end event both use it, though they are different
    // types.
    auto describePress = [](auto& e) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", e.getLongPressPosition().x);
        return std::string(text);
    };
    auto pressStart = t.make<Events::LongPressStartEvent>("LongPressStartEvent", describePress);
    auto pressEnd = t.make<Events::LongPressEndEvent>("LongPressEndEvent", describePress);
    auto describePan = [](auto& e) {
        // The translation's x and the number of touches, so "2/2" is a pan moved by 2 with two
        // fingers.
        char text[48];
        std::snprintf(text, sizeof text, "%g/%zu", e.getTranslation().x, e.getTouches().size());
        return std::string(text);
    };
    auto panStart = t.make<Events::PanGestureStartEvent>("PanGestureStartEvent", describePan);
    auto panMove = t.make<Events::PanGestureMoveEvent>("PanGestureMoveEvent", describePan);
    auto panEnd = t.make<Events::PanGestureEndEvent>("PanGestureEndEvent", describePan);
    std::vector<Events::SceneEvent*> all{pressStart.get(), pressEnd.get(), panStart.get(), panMove.get(), panEnd.get()};
    // Queues both kinds of gesture and updates every event over them. The text follows the order
    // of all, with press events before pan events, whatever order the records came in.
    auto gestures = [&](std::vector<GestureRecord> presses, std::vector<GestureRecord> pans) {
        for (auto& g : presses)
            t.input().addLongPressGesture(g);
        for (auto& g : pans)
            t.input().addPanGesture(g);
        t.frame({}, all);
        return t.take();
    };
    // Without a touch component, anywhere on the screen.
    EXPECT_EQ(gestures({{0, {0.9f, 0.9f}, {}, {}}, {2, {0.8f, 0.8f}, {}, {}}, {3, {0.7f, 0.7f}, {}, {}}}, {}),
              "0.9 0.8 0.7");
    EXPECT_EQ(gestures({}, {{0, {0.5f, 0.5f}, {{0.5f, 0.5f}}, {0.0f, 0.0f}},
                            {1, {0.5f, 0.5f}, {{0.5f, 0.5f}}, {1.0f, 0.0f}},
                            {1, {0.5f, 0.5f}, {{0.5f, 0.5f}, {0.6f, 0.6f}}, {2.0f, 0.0f}},
                            {3, {0.5f, 0.5f}, {}, {3.0f, 0.0f}}}),
              "0/1 1/1 2/2 3/0")
        << "a change fires once per record with its own translation; state 3 ends like 2";
    EXPECT_EQ(panMove->getTranslation(), glm::vec2(2.0f, 0.0f));
    EXPECT_EQ(gestures({}, {}), "");
    // The pan getters answer zero and no touches when the frame had no pan, while the long press
    // getter below throws when there was no press.
    EXPECT_EQ(panMove->getTranslation(), glm::vec2(0.0f)) << "a frame without a pan reports none";
    EXPECT_TRUE(panMove->getTouches().empty());
    EXPECT_THROW(pressStart->getLongPressPosition(), BV::Exception);
    {
        // Copies follow the same scene object as their source.
        std::unique_ptr<Events::SceneEvent> copy(panMove->copy(nullptr, nullptr));
        ASSERT_TRUE(panMove->getSceneObject());
        EXPECT_EQ(dynamic_cast<Events::PanGestureMoveEvent&>(*copy).getSceneObject(), panMove->getSceneObject());
    }

    // With one, only what lies inside its area.
    t.touchComponent({{0.0f, 0.0f, 0.5f, 0.5f}});
    // The press at x = 0.25 lies inside the area; the one at 0.75 and the pan at (0.75, 0.75) lie
    // outside, so one start is all that fires.
    EXPECT_EQ(
        gestures({{0, {0.25f, 0.25f}, {}, {}}, {0, {0.75f, 0.25f}, {}, {}}}, {{1, {0.75f, 0.75f}, {}, {9.0f, 0.0f}}}),
        "0.25");
    EXPECT_EQ(pressStart->getLongPressPosition(), glm::vec2(0.25f, 0.25f));
}

TEST(GestureEvents, ManipulationEventsFireOnTheEdgesOfTheWatchedManipulation) {
    TouchFrames t;
    auto start =
        t.make<Events::ManipulateStartEvent>("ManipulateStartEvent", [](auto&) { return std::string("start"); });
    auto end = t.make<Events::ManipulateEndEvent>("ManipulateEndEvent", [](auto&) { return std::string("end"); });
    auto scaleStart =
        t.make<Events::ManipulateStartEvent>("ManipulateStartEvent", [](auto&) { return std::string("scale"); });
    // This event watches one manipulation, while start and end are left as created and answer to
    // any of them.
    EXPECT_EQ(scaleStart->setManipulateTypeFromString("scale"), 0);
    std::vector<Events::SceneEvent*> all{start.get(), end.get(), scaleStart.get()};
    t.frame({}, all);
    EXPECT_EQ(t.take(), "") << "no manipulate component: nothing fires";

    auto manipulate = std::make_shared<Components::ManipulateComponent>();
    t.object->addComponent(manipulate);
    // A different manipulation from the one scaleStart watches, which is why that event stays
    // silent while the drag is in progress.
    const int32_t drag = Components::ManipulateComponent::stringToType("translatesurface");
    manipulate->setTypeActive(drag, true);
    t.frame({}, all);
    EXPECT_EQ(t.take(), "start") << "found at the next update; already in progress fires start";
    t.frame({}, all);
    EXPECT_EQ(t.take(), "") << "once per manipulation, not per frame";
    // A start callback that throws: the edge is not taken, so the next update fires again.
    int attempts = 0;
    // Created while the drag is already in progress, so its first update finds a start to report.
    // The first attempt throws and the second answers.
    auto failing = t.make<Events::ManipulateStartEvent>("ManipulateStartEvent", [&attempts](auto&) -> std::string {
        if (++attempts == 1)
            throw BV::Exception("the callback failed");
        return "again";
    });
    // Updates no events: the failing one must meet its first update inside the check on the next
    // line.
    t.frame({}, {});
    EXPECT_THROW(failing->update(), BV::Exception);
    failing->update();
    EXPECT_EQ(t.take(), "again");
    failing->update();
    EXPECT_EQ(t.take(), "") << "then once, as for the others";
    // Type 0 is the one scaleStart waits for, so it fires now. The event that watches any
    // manipulation saw no change, because the drag was on already.
    manipulate->setTypeActive(0, true);
    t.frame({}, all);
    EXPECT_EQ(t.take(), "scale") << "any: something was already in progress";
    // Both manipulations stop before the next update, and the end event, which watches any of
    // them, still fires only once.
    manipulate->setTypeActive(0, false);
    manipulate->setTypeActive(drag, false);
    t.frame({}, all);
    EXPECT_EQ(t.take(), "end");
    // Started and stopped between two updates: neither fires.
    manipulate->setTypeActive(drag, true);
    manipulate->setTypeActive(drag, false);
    t.frame({}, all);
    EXPECT_EQ(t.take(), "");

    EXPECT_EQ(start->setManipulateTypeFromString("Scale"), -1) << "names are exact";
    // The setter accepts a number that is no manipulation; the error comes at the next update.
    start->setManipulateType(9);
    EXPECT_THROW(start->update(), BV::Exception);
    // Written as text, -1 as the empty text.
    auto bytes = sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("event");
        end->write(&w);
        w.end();
    });
    scaleStart->setManipulateType(-1);
    Serialization::BinaryDeserializer reader(bytes, t.scene.get());
    reader.begin("event");
    scaleStart->read(&reader);
    reader.end();
    EXPECT_EQ(scaleStart->getManipulateType(), -1);
}

TEST(TouchEvents, ScriptsReadTheirTouchesAndRefuseBadLimits) {
    Testing::ScriptLens lens;
    // The script keeps log and moves as globals, so the test can read them back with eval after
    // the frame. Coordinates are cut to one decimal because a float such as 0.2f is not exactly
    // 0.2 once a script sees it.
    lens.component(R"(
log = [];
script.createEvent('TouchStartEvent').bind(function (e) {
    var p = e.getTouchPosition();
    log.push('start ' + e.getTouchId() + ' ' + p.x.toFixed(1) + ',' + p.y.toFixed(1));
});
script.createEvent('TapEvent').bind(function (e) { log.push('tap ' + e.getTapPosition().x.toFixed(1)); });
moves = script.createEvent('TouchMoveEvent');
moves.updateLimit = TouchMoveEvent.UpdateLimit.OnePointPerFrame;
moves.bind(function (e) { log.push('move ' + e.getTouchPosition().x.toFixed(1)); });
)");
    lens.turnOn();
    auto* input = lens.scene->getTouchDataProvider();
    // One touch begins at 0.2 and moves to 0.3 and then 0.5 within a single frame. With one point
    // per frame the script must hear of 0.5 only.
    input->addTouchEvent(touches({{3, {BEGAN, {0.2f, 0.4f}}}}));
    input->addTouchEvent(touches({{3, {MOVED, {0.3f, 0.4f}}}}));
    input->addTouchEvent(touches({{3, {MOVED, {0.5f, 0.4f}}}}));
    input->addTapGesture({4, {0.6f, 0.1f}, {}, {}});
    lens.frame();
    // The log follows the order in which the script created its events, start, tap, move, and not
    // the arrival of the input, where the tap came last.
    EXPECT_EQ(lens.eval("log.join('|')"), "start 3 0.2,0.4|tap 0.6|move 0.5");
    EXPECT_EQ(lens.eval("moves.updateLimit"), "1");
    // The refusal reaches the script as an error it can catch, with the setter's message. The read
    // after it shows that the limit is still 1.
    EXPECT_EQ(lens.eval("(function(){ try { moves.updateLimit = 3; } catch (e) { return e.message; } })()"),
              "TouchMoveEvent::setTouchLimit: invalid value");
    EXPECT_EQ(lens.eval("moves.updateLimit"), "1");
}
