#pragma once
// Events that follow the fingers on the screen: touches starting, held or moved, ending,
// and taps. Each fires once per record. While its scene object has no touch component
// the event reads the input of the whole screen; from the first frame it finds one (or
// one is referenced in the scene file) it sees only that component's touches.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Diorel/Core/Events/SceneEvent.h"

namespace BV::Diorel::Components {
class TouchComponent;
}
namespace BV::Diorel::Input {
class TouchDataProvider;
}

namespace BV::Diorel::Events {

struct TouchPoint {
    uint32_t id = 0;
    glm::vec2 position{0.0f};
};
struct TouchEndPoint {
    uint32_t id = 0;
    glm::vec2 position{0.0f};
    bool cancelled = false;
};

// The touch component filter shared by the four touch events.
class TouchFilteredEvent : public SceneObjectEvent {
public:
    TouchFilteredEvent(Scene* scene, const BV::uid& id) : SceneObjectEvent(scene, id, SpecialTypeMask::UPDATE, 0) {}
    bool isOfType(std::string_view name) const override {
        return name == "SceneObjectEvent" || SceneObjectEvent::isOfType(name);
    }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    const std::shared_ptr<Components::TouchComponent>& getTouchComponent() const { return touchComponent_; }

protected:
    // The held component, or the first touch component of the event's object (kept for
    // the event's life once found); null: screen mode for this frame.
    Components::TouchComponent* lookUpComponent();
    const Input::TouchDataProvider* provider() const;
    void copyFilterTo(TouchFilteredEvent& copy, Serialization::ReferenceSerializationContext* context) const;

private:
    std::shared_ptr<Components::TouchComponent> touchComponent_;
};

#define QUOR_TOUCH_EVENT_KIND(Class)                                         \
    static constexpr std::string_view typeNameString = "SceneEvent." #Class; \
    std::string_view getTypeName() const override { return typeNameString; } \
    bool isOfType(std::string_view name) const override {                    \
        return name == typeNameString || TouchFilteredEvent::isOfType(name); \
    }                                                                        \
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;

class TouchStartEvent final : public TouchFilteredEvent {
public:
    QUOR_TOUCH_EVENT_KIND(TouchStartEvent)
    static int32_t getVisibility() { return 100; }
    using TouchFilteredEvent::TouchFilteredEvent;
    // Of the last record; "touches empty" without one.
    glm::vec2 getTouchPosition() const;
    int32_t getTouchId() const;

protected:
    void doUpdate() override;

private:
    std::vector<TouchPoint> touchPoints_;
};

class TouchMoveEvent final : public TouchFilteredEvent {
public:
    QUOR_TOUCH_EVENT_KIND(TouchMoveEvent)
    static int32_t getVisibility() { return 100; }
    // How many records of one touch fire per frame: all, the last, or the first and the last.
    enum class MoveLimit : int32_t { NoLimit = 0, OnePointPerFrame = 1, TwoPointsPerFrame = 2 };

    using TouchFilteredEvent::TouchFilteredEvent;
    glm::vec2 getTouchPosition() const;
    int32_t getTouchId() const;
    MoveLimit getUpdateLimit() const { return updateLimit_; }
    // "TouchMoveEvent::setTouchLimit: invalid value" outside 0 to 2.
    void setUpdateLimit(MoveLimit limit);
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

protected:
    void doUpdate() override;

private:
    std::vector<TouchPoint> touchPoints_;
    std::unordered_map<uint32_t, std::vector<TouchPoint>> pointsByTouch_;
    MoveLimit updateLimit_ = MoveLimit::NoLimit;
};

class TouchEndEvent final : public TouchFilteredEvent {
public:
    QUOR_TOUCH_EVENT_KIND(TouchEndEvent)
    static int32_t getVisibility() { return 100; }
    using TouchFilteredEvent::TouchFilteredEvent;
    glm::vec2 getTouchPosition() const;
    int32_t getTouchId() const;
    bool isCancelled() const;

protected:
    void doUpdate() override;

private:
    const TouchEndPoint& last() const;
    std::vector<TouchEndPoint> touchPoints_;
};

class TapEvent final : public TouchFilteredEvent {
public:
    QUOR_TOUCH_EVENT_KIND(TapEvent)
    static int32_t getVisibility() { return 100; }
    using TouchFilteredEvent::TouchFilteredEvent;
    // "taps list empty" without a tap this frame.
    glm::vec2 getTapPosition() const;

protected:
    void doUpdate() override;

private:
    std::vector<glm::vec2> tapPositions_;
};

#undef QUOR_TOUCH_EVENT_KIND

void bindTouchEvents(Scripting::Binder& binder);

}  // namespace BV::Diorel::Events
