// The scene's touch input as the lens's touch manager drives it: registration through the
// touch system, one swap per update, the bounded write buffers, the promised rectangles,
// the exception names and the script class.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/TouchInput.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Infrastructure/TouchSystem.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Diorel/tests/support/TouchRectSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using Input::TouchDataProvider;

namespace {

// A scene whose touch input is registered with a touch manager, as a lens turns it on.
struct RegisteredScene {
    // RegisteredScene() uses both members, so they are initialised here, before its body runs.
    std::unique_ptr<Scene> scene = Testing::makeScene();
    // The fixture has to own the manager for as long as it is used: the touch system does not keep
    // it alive, as the last test shows with reset().
    std::shared_ptr<BV::TouchManager> manager = std::make_shared<BV::TouchManager>();

    RegisteredScene() {
        Infrastructure::TouchSystem* touch = Infrastructure::findTouchSystem(*scene);
        // The order matters: registerTouchHandler does nothing while the touch system has no
        // manager, so with these two calls swapped no event would reach the scene.
        touch->setTouchManager(manager);
        touch->registerTouchHandler(input().getTouchInputDelegate());
    }
    TouchDataProvider& input() { return *scene->getTouchDataProvider(); }
    // Sends one event holding a single touch under the key `id`. The y is fixed at 0.5, so tests
    // tell touches apart by id, state and x. The event becomes readable only after the next
    // update() of the input.
    void touch(uint32_t id, BV::TouchState state, float x) {
        manager->processTouchEvent({{id, BV::Touch{state, x, 0.5f}}}, false);
    }
};

// Turns the outcome of a call into a string, so that a call that should throw but does not fails
// with "no error" in the comparison. Only BV::Exception is caught; another exception type leaves
// the helper and fails the test by itself.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const BV::Exception& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace

TEST(TouchInput, AnEventIsReadableFromTheNextUpdateForExactlyOneFrame) {
    RegisteredScene s;
    // The reference is taken once and read after each update, so the swap has to happen inside the
    // queue object and must not replace it.
    const auto& touches = s.input().getTouchEventData();
    s.touch(1, BV::TouchState::Began, 0.25f);
    EXPECT_EQ(touches.currentSize(), 0u) << "not before the update";

    s.input().update();
    std::vector<Input::TouchPoints> read;
    touches.copyCurrent(read);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].at(1).state, Input::TouchState::BEGAN);
    EXPECT_EQ(read[0].at(1).position.x, 0.25f);

    // Arriving during the frame: the next frame's, not this one's.
    s.touch(1, BV::TouchState::Moved, 0.5f);
    // The 1 is still the Began touch. A 2 here would mean that the Moved event had leaked into the
    // buffer being read.
    EXPECT_EQ(touches.currentSize(), 1u);
    s.input().update();
    // The vector still holds the Began event, and the size of 1 below shows that copyCurrent
    // replaces the contents of its argument and does not append.
    touches.copyCurrent(read);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].at(1).state, Input::TouchState::MOVED);

    // Nothing arrived since the last update, so this swap brings an empty buffer forward. Without
    // clearing, the Moved event would be read a second time.
    s.input().update();
    EXPECT_EQ(touches.currentSize(), 0u) << "a frame without input reads nothing";
}

TEST(TouchInput, GesturesLandInTheQueueOfTheirKindWithTheirOwnValues) {
    using Queue = const Input::EventQueue<Input::GestureRecord>& (TouchDataProvider::*)() const;
    using BV::GestureState;
    const std::vector<BV::GesturePoint> fingers{{0.1f, 0.6f}, {0.3f, 0.8f}};
    // One event, the getter of the queue it belongs in, and the record expected there. Values that
    // a kind does not carry are expected at their neutral settings: scale 1, rotation 0, no
    // translation and a touch count of 0.
    struct Case {
        std::shared_ptr<BV::GestureEvent> event;
        Queue queue;
        Input::GestureRecord expected;
    };
    // A pinch and a pan first seen changing reach the scene as a began copy: the copy keeps
    // the event's kind and gesture id and the kind's values.
    const Case cases[] = {
        {std::make_shared<BV::TapGestureEvent>(3, GestureState::Discrete, 0.2f, 0.7f, fingers),
         &TouchDataProvider::getTapGestureEventData,
         {Input::GestureState::DISCRETE,
          {0.2f, 0.7f},
          {{0.1f, 0.6f}, {0.3f, 0.8f}},
          {},
          1.0f,
          0.0f,
          0,
          BV::TouchType::TAP,
          3}},
        {std::make_shared<BV::PinchGestureEvent>(5, GestureState::Changed, 0.2f, 0.7f, 1.5f, fingers),
         &TouchDataProvider::getPinchGestureEventData,
         {Input::GestureState::BEGAN,
          {0.2f, 0.7f},
          {{0.1f, 0.6f}, {0.3f, 0.8f}},
          {},
          1.5f,
          0.0f,
          0,
          BV::TouchType::SCALE,
          5}},
        {std::make_shared<BV::RotateGestureEvent>(-2, GestureState::Began, 0.2f, 0.7f, -0.25f, fingers),
         &TouchDataProvider::getRotateGestureEventData,
         {Input::GestureState::BEGAN,
          {0.2f, 0.7f},
          {{0.1f, 0.6f}, {0.3f, 0.8f}},
          {},
          1.0f,
          -0.25f,
          0,
          BV::TouchType::ROTATE,
          -2}},
        {std::make_shared<BV::PanGestureEvent>(7, GestureState::Changed, 0.2f, 0.7f, BV::GesturePoint{0.05f, -0.1f}, 2,
                                               fingers),
         &TouchDataProvider::getPanGestureEventData,
         {Input::GestureState::BEGAN,
          {0.2f, 0.7f},
          {{0.1f, 0.6f}, {0.3f, 0.8f}},
          {0.05f, -0.1f},
          1.0f,
          0.0f,
          2,
          BV::TouchType::PAN,
          7}},
        {std::make_shared<BV::LongPressGestureEvent>(9, GestureState::Began, 0.2f, 0.7f, fingers),
         &TouchDataProvider::getLongPressGestureEventData,
         {Input::GestureState::BEGAN,
          {0.2f, 0.7f},
          {{0.1f, 0.6f}, {0.3f, 0.8f}},
          {},
          1.0f,
          0.0f,
          0,
          BV::TouchType::LONG_PRESS,
          9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event->type);
        // Each case gets a new scene and manager, so no queued event or running gesture is left
        // over from the case before. That matters for the pinch and the pan, which become BEGAN
        // only because no earlier event of theirs was seen.
        RegisteredScene s;
        s.manager->processGestureEvent(*c.event, false);
        s.input().update();
        // Walks the getters of all five cases and not just the matching one, so an event that is
        // also put in a second queue is caught.
        for (const Case& other : cases) {
            std::vector<Input::GestureRecord> read;
            (s.input().*other.queue)().copyCurrent(read);
            // Comparing the member function pointers tells whether this getter is the one for the
            // case under test. That works because each case names a different getter.
            const bool own = other.queue == c.queue;
            ASSERT_EQ(read.size(), own ? 1u : 0u) << "in the queue of " << other.event->type;
            if (!own)
                continue;
            EXPECT_EQ(read[0].touchType, c.expected.touchType);
            EXPECT_EQ(read[0].gestureId, c.expected.gestureId);
            EXPECT_EQ(read[0].state, c.expected.state);
            EXPECT_EQ(read[0].position, c.expected.position);
            EXPECT_EQ(read[0].touches, c.expected.touches);
            EXPECT_EQ(read[0].scale, c.expected.scale);
            EXPECT_EQ(read[0].rotation, c.expected.rotation);
            EXPECT_EQ(read[0].translation, c.expected.translation);
            EXPECT_EQ(read[0].touchCount, c.expected.touchCount);
        }
        // A gesture must not show up as a raw touch as well, even though it carries finger
        // positions.
        EXPECT_EQ(s.input().getTouchEventData().currentSize(), 0u);
    }
}

TEST(TouchInput, WhileTheSceneIsNotUpdatedOnlyTheNewestEventsAreKept) {
    RegisteredScene s;
    const std::size_t limit = Input::EventQueueLimits::MAX_PENDING_EVENTS;
    // Five taps more than the buffer holds, with no update in between. Each tap carries its number
    // in x, so the survivors can be identified: 0 to 4 are dropped and 5 to limit + 4 remain.
    for (std::size_t i = 0; i < limit + 5; ++i) {
        Input::GestureRecord tap;
        tap.position = {static_cast<float>(i), 0.0f};
        s.input().addTapGesture(tap);
    }
    // The capture starts after the taps were added, so the single line it holds was written during
    // update(). The drops are reported there as one total and not once per lost event.
    BV::Testing::LogCapture log;
    s.input().update();
    std::vector<Input::GestureRecord> read;
    s.input().getTapGestureEventData().copyCurrent(read);
    ASSERT_EQ(read.size(), limit);
    EXPECT_EQ(read.front().position.x, 5.0f) << "the oldest go first";
    EXPECT_EQ(read.back().position.x, static_cast<float>(limit + 4));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("5 events dropped"), std::string::npos) << log.lines()[0];

    // The count of dropped events starts again after it was reported; otherwise this update would
    // log the same five once more.
    s.input().update();
    EXPECT_TRUE(log.lines().size() == 1u) << "nothing dropped since";
}

TEST(TouchInput, ThePromiseHoldsEnabledComponentsRectanglesThenTheBlockingEntry) {
    RegisteredScene s;
    // With no touch component and blocking switched off there is nothing to promise, so the
    // manager gets an empty list.
    s.input().update();
    EXPECT_TRUE(s.manager->composeTouchHandlingPromise().empty());

    s.input().setTouchBlocking(true);
    s.input().setTouchBlockingExceptionMask(BV::TouchType::TAP);
    s.input().update();
    // An entry is left, top, right, bottom and the exception mask. Blocking covers the whole unit
    // square, and 2 is the bit of TAP.
    EXPECT_EQ(s.input().getTouchHandlingPromise(), (std::vector<Input::TouchHandlingEntry>{{0, 0, 1, 1, 2}}));

    auto object = s.scene->addSceneObject("touched");
    auto shown = std::make_shared<Components::TouchComponent>();
    auto hidden = std::make_shared<Components::TouchComponent>();
    object->addComponent(shown);
    object->addComponent(hidden);
    Testing::TouchRects rects(*s.scene);
    // The rectangle is given as origin and size, while the promise holds corners: 0.25 + 0.25 =
    // 0.5 for the right edge and 0.5 + 0.125 = 0.625 for the bottom. The returned visual is kept
    // so that it can be disabled further down.
    auto area = rects.place(*shown, {0.25f, 0.5f, 0.25f, 0.125f});
    shown->addTouchBlockingException("TouchTypePan");
    // The second component gets a valid rectangle too, so only its disabled state can be the
    // reason that it is absent from the promise.
    rects.place(*hidden, {0.0f, 0.0f, 0.5f, 0.5f});
    hidden->setEnabled(false);
    s.input().update();
    EXPECT_EQ(s.input().getTouchHandlingPromise(),
              (std::vector<Input::TouchHandlingEntry>{{0.25f, 0.5f, 0.5f, 0.625f, 16}, {0, 0, 1, 1, 2}}));
    // The manager sees the same rectangles as zones (origin and size).
    const BV::TouchHandlingPromise zones = s.manager->composeTouchHandlingPromise();
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].x, 0.25f);
    EXPECT_EQ(zones[0].y, 0.5f);
    EXPECT_EQ(zones[0].width, 0.25f);
    EXPECT_EQ(zones[0].height, 0.125f);
    EXPECT_EQ(zones[0].exceptions, 16u);

    // Every update projects the rectangles again: a hidden visual leaves none.
    area->setEnabled(false);
    s.input().update();
    EXPECT_EQ(s.input().getTouchHandlingPromise(), (std::vector<Input::TouchHandlingEntry>{{0, 0, 1, 1, 2}}));
}

TEST(TouchInput, ExceptionNamesSetTheirBitsAndUnknownNamesAreRefused) {
    auto scene = Testing::makeScene();
    TouchDataProvider& input = *scene->getTouchDataProvider();
    // Pan is bit 16, so 1 | 16 = 17. The function is static and returns the new mask without
    // storing it in a provider.
    EXPECT_EQ(TouchDataProvider::composeTouchBlockingExceptionMask(1, "TouchTypePan"), 17u);
    input.setTouchBlockingExceptionMask(1);
    // Bits are set and cleared one at a time: 1 | 2 = 3, and removing Tap gives 1 again, so the
    // bit that was there before survives both calls.
    input.enableTouchBlockingException("TouchTypeTap", true);
    EXPECT_EQ(input.getTouchBlockingExceptionMask(), 3u);
    input.enableTouchBlockingException("TouchTypeTap", false);
    EXPECT_EQ(input.getTouchBlockingExceptionMask(), 1u);
    EXPECT_EQ(errorOf([&] { input.enableTouchBlockingException("Tap", true); }),
              "Unknown touch blocking exception: Tap");
    EXPECT_EQ(errorOf([] { TouchDataProvider::composeTouchBlockingExceptionMask(0, "TouchTypeHover"); }),
              "Unknown touch blocking exception: TouchTypeHover");
    // The refused name must leave the mask as it was, so the name has to be resolved before
    // anything is written.
    EXPECT_EQ(input.getTouchBlockingExceptionMask(), 1u);

    // Only a mask that equals a single known type has a name. The 3 combines two bits, 1 and 2,
    // and is therefore printed as undefined.
    const std::pair<uint32_t, const char*> names[] = {{0, "None"}, {128, "LongPress"}, {3, "Undefined TouchType"}};
    for (const auto& [mask, name] : names) {
        input.setTouchBlockingExceptionMask(mask);
        EXPECT_EQ(input.toString(),
                  std::string("TouchDataProvider  isTouchBlocking: false, touchBlockingExceptionMask: ") + name);
    }
}

TEST(TouchInput, ScriptsReachTheProviderAsTouchSystem) {
    auto scene = Testing::makeScene();
    Scene& s = *scene;
    EXPECT_EQ(Testing::evalScript(s, "touchSystem.isOfType('TouchDataProvider')"), "true");
    // The comma expression assigns and then reads the property back, so the result comes from the
    // getter and not from the assignment.
    EXPECT_EQ(Testing::evalScript(s, "(touchSystem.touchBlocking = true, touchSystem.touchBlocking)"), "true");
    EXPECT_TRUE(scene->getTouchDataProvider()->getTouchBlocking());
    EXPECT_EQ(Testing::evalScript(s, "touchSystem.composeTouchBlockingExceptionMask(1, 'TouchTypePan')"), "17");
    // The result is exactly 64, the Rotate bit. The 17 composed by the call before was only
    // returned; had it been stored, its bits would appear here as well.
    EXPECT_EQ(Testing::evalScript(s,
                                  "(touchSystem.enableTouchBlockingException('TouchTypeRotate', true), "
                                  "touchSystem.touchBlockingExceptionMask)"),
              "64");
    EXPECT_EQ(Testing::evalScript(s, "touchSystem.enableTouchBlockingException('Swipe', true)"),
              "ERROR: Unknown touch blocking exception: Swipe");
    // Script arguments are not coerced: the string '1' is no number and, below, the number 1 is no
    // boolean. The index in the message counts from 0.
    EXPECT_EQ(Testing::evalScript(s, "touchSystem.composeTouchBlockingExceptionMask('1', 'TouchTypePan')"),
              "ERROR: Argument 0: Value is not a number (enum)");
    EXPECT_EQ(Testing::evalScript(s, "touchSystem.enableTouchBlockingException('TouchTypeTap', 1)"),
              "ERROR: Argument 1: Value is not a boolean");
    // The three failed calls changed nothing; a Tap exception let through would have made this 66.
    EXPECT_EQ(scene->getTouchDataProvider()->getTouchBlockingExceptionMask(), 64u);
}

TEST(TouchSystem, RegistersOnlyWithALiveManager) {
    auto scene = Testing::makeScene();
    Infrastructure::TouchSystem& touch = *Infrastructure::findTouchSystem(*scene);
    auto handler = scene->getTouchDataProvider()->getTouchInputDelegate();
    touch.registerTouchHandler(handler);  // no manager yet: nothing happens

    auto manager = std::make_shared<BV::TouchManager>();
    touch.setTouchManager(manager);
    touch.registerTouchHandler(handler);
    EXPECT_TRUE(manager->usesTouchApi());
    touch.unregisterTouchHandler(handler);
    EXPECT_FALSE(manager->usesTouchApi());

    // Registered again on purpose, so that the manager still holds the handler at the moment it is
    // destroyed.
    touch.registerTouchHandler(handler);
    // This is the test's only owning pointer. The count checked next can fall to 2 only if the
    // touch system does not keep the manager alive by itself.
    manager.reset();
    EXPECT_EQ(handler.use_count(), 2) << "the manager let go of the handler";
    // Both calls now run with a manager that was set but no longer exists. There is no result to
    // check; they only have to return without touching it.
    touch.registerTouchHandler(handler);
    touch.unregisterTouchHandler(handler);
}
