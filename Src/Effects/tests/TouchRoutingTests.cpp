#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "Src/Effects/internal/ComplexEffectPack.h"
#include "Src/Effects/EffectsManager.h"
#include "Src/Effects/TouchRouting.h"

namespace BV {
namespace {

struct RecordingHandler : TouchInputHandler {
    std::vector<TouchEvent> touches;
    std::vector<GestureState> gestures;
    TouchHandlingPromise zones;
    bool usesTouchApi() const override { return true; }
    bool isTouchBlocking() const override { return false; }
    void onTouchEvent(const TouchEvent& event) override { touches.push_back(event); }
    void onGestureEvent(const GestureEvent& event) override { gestures.push_back(event.state); }
    TouchHandlingPromise getTouchHandlingPromise() const override { return zones; }
};

TouchEvent touch(std::uint32_t id, TouchState state, float x = 0.5f, float y = 0.5f) { return {{id, {state, x, y}}}; }

TEST(TouchManager, KeepsTouchStatesConsistentForItsHandlers) {
    TouchManager manager;
    auto handler = std::make_shared<RecordingHandler>();
    manager.registerTouchInputHandler(handler);
    manager.registerTouchInputHandler(handler);

    manager.processTouchEvent(touch(1, TouchState::Ended), false);  // never began: dropped
    EXPECT_TRUE(handler->touches.empty());
    manager.processTouchEvent(touch(1, TouchState::Moved), false);  // first seen moving: begins
    manager.processTouchEvent(touch(1, TouchState::Moved), false);
    manager.processTouchEvent(touch(1, TouchState::Ended), false);
    manager.processTouchEvent(touch(1, TouchState::Ended), false);  // already over
    ASSERT_EQ(handler->touches.size(), 3u);
    EXPECT_EQ(handler->touches[0].at(1).state, TouchState::Began);
    EXPECT_EQ(handler->touches[1].at(1).state, TouchState::Moved);
    EXPECT_EQ(handler->touches[2].at(1).state, TouchState::Ended);

    // Forced: an active touch is cancelled and forgotten, an inactive one is not reported.
    manager.processTouchEvent(touch(2, TouchState::Began), false);
    manager.processTouchEvent(touch(2, TouchState::Moved), true);
    manager.processTouchEvent(touch(3, TouchState::Began), true);
    ASSERT_EQ(handler->touches.size(), 5u);
    EXPECT_EQ(handler->touches[4].at(2).state, TouchState::Cancelled);

    // Gestures: a tap passes unchanged unless forced; a pan first seen changing begins.
    manager.processGestureEvent(TapGestureEvent(0, GestureState::Discrete, 0, 0), false);
    manager.processGestureEvent(TapGestureEvent(0, GestureState::Discrete, 0, 0), true);
    manager.processGestureEvent(PanGestureEvent(4, GestureState::Changed, 0, 0, {}, 1), false);
    manager.processGestureEvent(PanGestureEvent(4, GestureState::Changed, 0, 0, {}, 1), true);
    manager.processGestureEvent(PanGestureEvent(4, GestureState::Ended, 0, 0, {}, 1), false);
    EXPECT_EQ(handler->gestures,
              (std::vector<GestureState>{GestureState::Discrete, GestureState::Began, GestureState::Cancelled}));
}

// A host's values that are no numbers never reach a lens, and a host that begins touches and
// gestures without ending them cannot grow the manager's state without bound.
TEST(TouchManager, NonFiniteValuesAreDroppedAndActiveStatesAreBounded) {
    TouchManager manager;
    auto handler = std::make_shared<RecordingHandler>();
    manager.registerTouchInputHandler(handler);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    manager.processTouchEvent(touch(1, TouchState::Began, nan, 0.5f), false);
    manager.processTouchEvent(touch(1, TouchState::Began, 0.5f, -inf), false);
    EXPECT_TRUE(handler->touches.empty());
    const std::vector<std::shared_ptr<GestureEvent>> unreadable{
        std::make_shared<TapGestureEvent>(0, GestureState::Discrete, nan, 0.f),
        std::make_shared<PinchGestureEvent>(1, GestureState::Began, 0.f, 0.f, inf),
        std::make_shared<RotateGestureEvent>(2, GestureState::Began, 0.f, 0.f, nan),
        std::make_shared<PanGestureEvent>(3, GestureState::Began, 0.f, 0.f, GesturePoint{0.f, nan}, 1),
        std::make_shared<PanGestureEvent>(4, GestureState::Began, 0.f, 0.f, GesturePoint{}, 1,
                                          std::vector<GesturePoint>{{inf, 0.f}}),
    };
    for (const auto& event : unreadable)
        manager.processGestureEvent(*event, false);
    EXPECT_TRUE(handler->gestures.empty());

    for (std::uint32_t id = 0; id < TouchManager::MAX_ACTIVE + 10; ++id) {
        manager.processTouchEvent(touch(100 + id, TouchState::Began), false);
        manager.processGestureEvent(PanGestureEvent(std::int32_t(100 + id), GestureState::Began, 0, 0, {}, 1), false);
    }
    EXPECT_EQ(handler->touches.size(), TouchManager::MAX_ACTIVE);
    EXPECT_EQ(handler->gestures.size(), TouchManager::MAX_ACTIVE);
    // One ended makes room for another.
    manager.processGestureEvent(PanGestureEvent(100, GestureState::Ended, 0, 0, {}, 1), false);
    manager.processGestureEvent(PanGestureEvent(999, GestureState::Began, 0, 0, {}, 1), false);
    EXPECT_EQ(handler->gestures.size(), TouchManager::MAX_ACTIVE + 2);
}

TEST(TouchManager, PassesGesturesAsTheyAreOrAsACopyWithAnotherStateWithoutRecordingThem) {
    TouchManager manager;
    auto handler = std::make_shared<RecordingHandler>();
    manager.registerTouchInputHandler(handler);
    const PanGestureEvent pan(7, GestureState::Changed, 0, 0, {}, 1);
    manager.passGestureEvent(pan);
    manager.passGestureEvent(pan, GestureState::Changed);
    manager.passGestureEvent(pan, GestureState::Ended);
    EXPECT_EQ(handler->gestures,
              (std::vector<GestureState>{GestureState::Changed, GestureState::Changed, GestureState::Ended}));
    EXPECT_EQ(pan.state, GestureState::Changed);
    // Nothing was recorded: the pan, first processed changing, still begins.
    manager.processGestureEvent(pan, false);
    EXPECT_EQ(handler->gestures.back(), GestureState::Began);
}

// A lens whose touch manager holds one handler.
class TouchLens : public ComplexEffect {
public:
    TouchLens(std::string id, ApplyOrder order, std::shared_ptr<RecordingHandler> handler)
        : ComplexEffect(data(std::move(id), order)) {
        auto manager = std::make_shared<TouchManager>();
        manager->registerTouchInputHandler(handler);
        setTouchManager(manager);
    }
    static ComplexEffectInitialData data(std::string id, ApplyOrder order) {
        ComplexEffectInitialData d;
        d.effectId = std::move(id);
        d.applyOrder = order;
        return d;
    }
};

TEST(TouchPropagation, TheTopmostLensWhoseZoneHoldsTheTouchClaimsIt) {
    EffectsManager effects;
    auto upper = std::make_shared<RecordingHandler>();
    auto lower = std::make_shared<RecordingHandler>();
    upper->zones = {{0, 0, 1, 1, TouchType::TAP}};
    lower->zones = {{0, 0, 1, 1, TouchType::NONE}};
    auto& pack = const_cast<ComplexEffectPack&>(effects.activeEffects());
    auto lowerLens = std::make_shared<TouchLens>("lower", ApplyOrder{0, 0}, lower);
    auto upperLens = std::make_shared<TouchLens>("upper", ApplyOrder{1, 1}, upper);
    pack.addComplexEffect(lowerLens);
    pack.addComplexEffect(upperLens);
    lowerLens->turnOn();
    upperLens->turnOn();

    // The lower lens already tracks touch 7; once the upper one claims it, the lower sees it cancelled.
    lowerLens->getTouchManager()->processTouchEvent(touch(7, TouchState::Began), false);
    effects.processTouchEvent(touch(7, TouchState::Moved));
    ASSERT_EQ(upper->touches.size(), 1u);
    EXPECT_EQ(upper->touches[0].at(7).state, TouchState::Began);
    ASSERT_EQ(lower->touches.size(), 2u);
    EXPECT_EQ(lower->touches[1].at(7).state, TouchState::Cancelled);

    // The upper zone lets taps through: the lower lens gets the tap too.
    effects.processGestureEvent(TapGestureEvent(0, GestureState::Discrete, 0.5f, 0.5f));
    EXPECT_EQ(upper->gestures.size(), 1u);
    EXPECT_EQ(lower->gestures.size(), 1u);

    // Hit tests see the zones published by the last frame only.
    EXPECT_FALSE(effects.shouldBlockTouch(0.5f, 0.5f, TouchType::TOUCH));
    auto config = std::make_shared<ImageProcessingConfig>();
    config->specsVer = ImageProcessingConfig::PEMBRIN;
    config->outputSize = {2, 2};
    effects.apply(EffectInput(nullptr, config), nullptr, Timestamp{});
    EXPECT_TRUE(effects.shouldBlockTouch(0.5f, 0.5f, TouchType::TAP));     // the lower zone blocks taps
    EXPECT_FALSE(effects.shouldBlockTouch(1.0f, 0.5f, TouchType::TOUCH));  // right edge is outside
    // A frame with the same zones, then one where a zone moved.
    effects.apply(EffectInput(nullptr, config), nullptr, Timestamp{});
    EXPECT_TRUE(effects.shouldBlockTouch(0.5f, 0.5f, TouchType::TAP));
    lower->zones = {{0.5f, 0, 1, 1, TouchType::NONE}};
    upper->zones = {{0.5f, 0, 1, 1, TouchType::TAP}};
    effects.apply(EffectInput(nullptr, config), nullptr, Timestamp{});
    EXPECT_FALSE(effects.shouldBlockTouch(0.25f, 0.5f, TouchType::TAP));
    EXPECT_TRUE(effects.shouldBlockTouch(1.0f, 0.5f, TouchType::TAP));
    effects.removeComplexEffect("lower");
    EXPECT_FALSE(effects.shouldBlockTouch(0.5f, 0.5f, TouchType::TOUCH));  // a lens change resets them
}

}  // namespace
}  // namespace BV
