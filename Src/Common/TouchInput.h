#pragma once
// Touches and gestures as the engine hands them to a lens: the kinds of input, the
// events, the handlers that take them and the per-lens touch manager that keeps touch
// and gesture states consistent for its handlers. Below the scene so that a scene's
// touch input can register itself.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Src/Common/GestureEvents.h"

namespace BV {

// A region of the screen a lens claims; `exceptions` are the kinds it lets through.
struct TouchZone {
    float x, y, width, height;
    std::uint32_t exceptions = TouchType::NONE;
    // Right and bottom edges are outside.
    bool contains(float px, float py) const { return x <= px && px < x + width && y <= py && py < y + height; }
};
using TouchHandlingPromise = std::vector<TouchZone>;

enum class TouchState : std::int32_t { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };
struct Touch {
    TouchState state;
    float x, y;
};
using TouchEvent = std::map<std::uint32_t, Touch>;

class TouchInputHandler {
public:
    virtual ~TouchInputHandler() = default;
    virtual bool usesTouchApi() const = 0;
    virtual bool isTouchBlocking() const = 0;
    virtual void onTouchEvent(const TouchEvent& event) = 0;
    virtual void onGestureEvent(const GestureEvent& event) = 0;
    virtual TouchHandlingPromise getTouchHandlingPromise() const = 0;
};

class TouchManager {
public:
    ~TouchManager() { unregisterAllTouchInputHandlers(); }

    void registerTouchInputHandler(const std::shared_ptr<TouchInputHandler>& handler);
    void unregisterTouchInputHandler(const std::shared_ptr<TouchInputHandler>& handler);
    void unregisterAllTouchInputHandlers() { handlers_.clear(); }
    bool usesTouchApi() const;
    bool isTouchBlocking() const;
    TouchHandlingPromise composeTouchHandlingPromise() const;

    // Forced input ends what is active (touches cancelled, gestures with state 3)
    // and starts nothing. Touches and gestures with values that are not finite are not
    // passed, and no more than MAX_ACTIVE touches and MAX_ACTIVE gestures are active at once
    // (more begun are not passed): a host's input cannot grow the state without bound.
    static constexpr std::size_t MAX_ACTIVE = 64;
    void processTouchEvent(const TouchEvent& event, bool forced);
    void processGestureEvent(const GestureEvent& event, bool forced);

    // Hands the event to every handler as it is, or as one copy carrying `state` when it
    // has another; no state is recorded.
    void passGestureEvent(const GestureEvent& event) const;
    void passGestureEvent(const GestureEvent& event, GestureState state) const;

private:
    std::unordered_set<std::shared_ptr<TouchInputHandler>> handlers_;
    std::set<std::uint32_t> activeTouches_;
    std::set<std::pair<std::uint32_t, std::int32_t>> activeGestures_;
};

}  // namespace BV
