#pragma once
// Gestures as the host reports them: one event class per kind, each carrying the
// gesture's own values, and the visitor through which a receiver takes every kind
// with its type intact (a handler never looks at the touch-type bits to cast).

#include <cmath>
#include <cstdint>
#include <memory>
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

enum class GestureState : std::int32_t { Began = 0, Changed = 1, Ended = 2, Cancelled = 3, Discrete = 4 };

struct GesturePoint {
    float x = 0.0f, y = 0.0f;
    friend bool operator==(const GesturePoint&, const GesturePoint&) = default;
};

class TapGestureEvent;
class PinchGestureEvent;
class RotateGestureEvent;
class PanGestureEvent;
class LongPressGestureEvent;

class GestureEventHandler {
public:
    virtual ~GestureEventHandler() = default;
    virtual void handleGestureEvent(const PanGestureEvent& event) = 0;
    virtual void handleGestureEvent(const PinchGestureEvent& event) = 0;
    virtual void handleGestureEvent(const RotateGestureEvent& event) = 0;
    virtual void handleGestureEvent(const TapGestureEvent& event) = 0;
    virtual void handleGestureEvent(const LongPressGestureEvent& event) = 0;
};

class GestureEvent {
public:
    virtual ~GestureEvent() = default;
    // Calls the handler's overload for this event's kind.
    virtual void dispatch(GestureEventHandler& handler) const = 0;
    // An owned copy of the same kind, its own values included.
    virtual std::unique_ptr<GestureEvent> copy() const = 0;
    // Whether every value is a finite number: a host's NaN or infinity never reaches a lens.
    virtual bool hasFiniteValues() const {
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        for (const GesturePoint& point : touches)
            if (!std::isfinite(point.x) || !std::isfinite(point.y))
                return false;
        return true;
    }

    std::uint32_t type;
    std::int32_t id;
    GestureState state;
    float x, y;
    std::vector<GesturePoint> touches;

protected:
    GestureEvent(std::uint32_t type, std::int32_t id, GestureState state, float x, float y,
                 std::vector<GesturePoint> touches)
        : type(type), id(id), state(state), x(x), y(y), touches(std::move(touches)) {}
    // Copies only through a kind, so that no kind's values are sliced off.
    GestureEvent(const GestureEvent&) = default;
    GestureEvent& operator=(const GestureEvent&) = default;
};

// The dispatch and copy every kind shares; `KIND` is the kind's touch-type bit.
template <typename Kind, std::uint32_t KIND>
class GestureEventKind : public GestureEvent {
public:
    void dispatch(GestureEventHandler& handler) const override {
        handler.handleGestureEvent(static_cast<const Kind&>(*this));
    }
    std::unique_ptr<GestureEvent> copy() const override {
        return std::make_unique<Kind>(static_cast<const Kind&>(*this));
    }

protected:
    GestureEventKind(std::int32_t id, GestureState state, float x, float y, std::vector<GesturePoint> touches)
        : GestureEvent(KIND, id, state, x, y, std::move(touches)) {}
};

class TapGestureEvent final : public GestureEventKind<TapGestureEvent, TouchType::TAP> {
public:
    TapGestureEvent(std::int32_t id, GestureState state, float x, float y, std::vector<GesturePoint> touches = {})
        : GestureEventKind(id, state, x, y, std::move(touches)) {}
};

class LongPressGestureEvent final : public GestureEventKind<LongPressGestureEvent, TouchType::LONG_PRESS> {
public:
    LongPressGestureEvent(std::int32_t id, GestureState state, float x, float y, std::vector<GesturePoint> touches = {})
        : GestureEventKind(id, state, x, y, std::move(touches)) {}
};

// `scale` is accumulated since the gesture began (1: unscaled).
class PinchGestureEvent final : public GestureEventKind<PinchGestureEvent, TouchType::SCALE> {
public:
    PinchGestureEvent(std::int32_t id, GestureState state, float x, float y, float scale,
                      std::vector<GesturePoint> touches = {})
        : GestureEventKind(id, state, x, y, std::move(touches)), scale(scale) {}
    bool hasFiniteValues() const override { return GestureEvent::hasFiniteValues() && std::isfinite(scale); }
    float scale;
};

// `rotation` (radians) is accumulated since the gesture began.
class RotateGestureEvent final : public GestureEventKind<RotateGestureEvent, TouchType::ROTATE> {
public:
    RotateGestureEvent(std::int32_t id, GestureState state, float x, float y, float rotation,
                       std::vector<GesturePoint> touches = {})
        : GestureEventKind(id, state, x, y, std::move(touches)), rotation(rotation) {}
    bool hasFiniteValues() const override { return GestureEvent::hasFiniteValues() && std::isfinite(rotation); }
    float rotation;
};

// `translation` is accumulated since the gesture began; `touchCount` is the number of
// fingers that move it.
class PanGestureEvent final : public GestureEventKind<PanGestureEvent, TouchType::PAN> {
public:
    PanGestureEvent(std::int32_t id, GestureState state, float x, float y, GesturePoint translation,
                    std::int32_t touchCount, std::vector<GesturePoint> touches = {})
        : GestureEventKind(id, state, x, y, std::move(touches)), translation(translation), touchCount(touchCount) {}
    bool hasFiniteValues() const override {
        return GestureEvent::hasFiniteValues() && std::isfinite(translation.x) && std::isfinite(translation.y);
    }
    GesturePoint translation;
    std::int32_t touchCount;
};

}  // namespace BV
