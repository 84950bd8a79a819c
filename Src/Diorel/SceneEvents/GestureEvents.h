#pragma once
// Events of higher-level gestures: a manipulate component starting or stopping a
// manipulation, long presses beginning and ending, and pan gestures beginning, changing
// and ending. Long-press and pan events read the gestures of the whole screen; a touch
// component, when the event holds one, only narrows them to its screen area.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Diorel/Core/Events/SceneEvent.h"

namespace BV::Diorel::Components {
class ManipulateComponent;
class TouchComponent;
}  // namespace BV::Diorel::Components

namespace BV::Diorel::Events {

// Fires on an edge of the watched manipulation (any with type -1), at most once a frame.
class ManipulateEvent : public SceneObjectEvent {
public:
    ManipulateEvent(Scene* scene, const BV::uid& id, bool firesOnStart)
        : SceneObjectEvent(scene, id, SpecialTypeMask::UPDATE, 0), firesOnStart_(firesOnStart) {}
    bool isOfType(std::string_view name) const override {
        return name == "SceneObjectEvent" || SceneObjectEvent::isOfType(name);
    }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    int32_t getManipulateType() const { return manipulateType_; }
    void setManipulateType(int32_t type) { manipulateType_ = type; }
    // -1 (any manipulation) for a name outside the manipulate component's table.
    int32_t setManipulateTypeFromString(const std::string& name);

protected:
    void doUpdate() override;
    void copySettingsTo(ManipulateEvent& copy, Serialization::ReferenceSerializationContext* context) const;

private:
    std::shared_ptr<Components::ManipulateComponent> manipulateComponent_;
    int32_t manipulateType_ = -1;
    bool wasActive_ = false;
    bool firesOnStart_;
};

// Gestures of one kind and some states from the touch data provider, filtered by the
// held touch component's screen area.
class ScreenGestureEvent : public SceneObjectEvent {
public:
    enum class Queue { LongPress, Pan };
    ScreenGestureEvent(Scene* scene, const BV::uid& id, Queue queue, int32_t firstState, int32_t lastState)
        : SceneObjectEvent(scene, id, SpecialTypeMask::UPDATE, 0),
          queue_(queue),
          firstState_(firstState),
          lastState_(lastState) {}
    bool isOfType(std::string_view name) const override {
        return name == "SceneObjectEvent" || SceneObjectEvent::isOfType(name);
    }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // "longpresses empty" without a matching long press this frame.
    glm::vec2 getLongPressPosition() const;
    // Of the gesture reported last this frame; (0, 0) and none without one.
    const glm::vec2& getTranslation() const { return translation_; }
    const std::vector<glm::vec2>& getTouches() const { return touches_; }

protected:
    void doUpdate() override;
    void copySettingsTo(ScreenGestureEvent& copy, Serialization::ReferenceSerializationContext* context) const;

private:
    std::shared_ptr<Components::TouchComponent> touchComponent_;
    Queue queue_;
    int32_t firstState_, lastState_;
    std::vector<glm::vec2> pressPositions_;
    glm::vec2 translation_{0.0f};
    std::vector<glm::vec2> touches_;
};

#define QUOR_GESTURE_EVENT_KIND(Class, Base)                                                                       \
    static constexpr std::string_view typeNameString = "SceneEvent." #Class;                                       \
    std::string_view getTypeName() const override { return typeNameString; }                                       \
    bool isOfType(std::string_view name) const override { return name == typeNameString || Base::isOfType(name); } \
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;

class ManipulateStartEvent final : public ManipulateEvent {
public:
    QUOR_GESTURE_EVENT_KIND(ManipulateStartEvent, ManipulateEvent)
    static int32_t getVisibility() { return 100; }
    ManipulateStartEvent(Scene* scene, const BV::uid& id) : ManipulateEvent(scene, id, true) {}
};
class ManipulateEndEvent final : public ManipulateEvent {
public:
    QUOR_GESTURE_EVENT_KIND(ManipulateEndEvent, ManipulateEvent)
    static int32_t getVisibility() { return 100; }
    ManipulateEndEvent(Scene* scene, const BV::uid& id) : ManipulateEvent(scene, id, false) {}
};

#define QUOR_SCREEN_GESTURE_EVENT(Class, Level, QueueKind, First, Last)                                          \
    class Class final : public ScreenGestureEvent {                                                              \
    public:                                                                                                      \
        QUOR_GESTURE_EVENT_KIND(Class, ScreenGestureEvent)                                                       \
        static int32_t getVisibility() { return Level; }                                                         \
        Class(Scene* scene, const BV::uid& id) : ScreenGestureEvent(scene, id, Queue::QueueKind, First, Last) {} \
    };

QUOR_SCREEN_GESTURE_EVENT(LongPressStartEvent, 25, LongPress, 0, 0)
QUOR_SCREEN_GESTURE_EVENT(LongPressEndEvent, 25, LongPress, 2, 3)
QUOR_SCREEN_GESTURE_EVENT(PanGestureStartEvent, 25, Pan, 0, 0)
QUOR_SCREEN_GESTURE_EVENT(PanGestureMoveEvent, 25, Pan, 1, 1)
QUOR_SCREEN_GESTURE_EVENT(PanGestureEndEvent, 25, Pan, 2, 3)
#undef QUOR_SCREEN_GESTURE_EVENT
#undef QUOR_GESTURE_EVENT_KIND

void bindGestureEvents(Scripting::Binder& binder);

}  // namespace BV::Diorel::Events
