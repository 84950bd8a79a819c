#pragma once
// Touches and gestures as the engine hands them to a lens: the kinds of input, the
// events, the handlers that take them and the per-lens touch manager that keeps touch
// and gesture states consistent for its handlers. Below the scene so that a scene's
// touch input can register itself.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace BV {

// Bits of the kinds of touch input.
namespace TouchType {
constexpr std::uint32_t NONE = 0;
constexpr std::uint32_t TOUCH = 1;
constexpr std::uint32_t TAP = 2;
constexpr std::uint32_t DOUBLE_TAP = 4;
constexpr std::uint32_t SCALE = 8;
constexpr std::uint32_t PAN = 16;
constexpr std::uint32_t SWIPE = 32;
constexpr std::uint32_t ROTATE = 64;
constexpr std::uint32_t LONG_PRESS = 128;
}  // namespace TouchType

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

enum class GestureState : std::int32_t { Began = 0, Changed = 1, Ended = 2, Cancelled = 3, Discrete = 4 };
class GestureEvent {
public:
    GestureEvent(std::uint32_t type, std::int32_t id, GestureState state, float x, float y)
        : type(type), id(id), state(state), x(x), y(y) {}
    virtual ~GestureEvent() = default;
    virtual std::unique_ptr<GestureEvent> copy() const { return std::make_unique<GestureEvent>(*this); }

    std::uint32_t type;
    std::int32_t id;
    GestureState state;
    float x, y;
};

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
    // and starts nothing.
    void processTouchEvent(const TouchEvent& event, bool forced);
    void processGestureEvent(const GestureEvent& event, bool forced);

private:
    void passGestureEvent(const GestureEvent& event, GestureState state) const;

    std::unordered_set<std::shared_ptr<TouchInputHandler>> handlers_;
    std::set<std::uint32_t> activeTouches_;
    std::set<std::pair<std::uint32_t, std::int32_t>> activeGestures_;
};

}  // namespace BV
