/*
 * Polls gesture state on each update and turns it into script callbacks. Manipulation events
 * compare a component's present activity with the value remembered from the previous update, while
 * long-press and pan events walk the touch data provider's current gestures and call back for
 * those that pass a state range and an optional screen-area test. Both families find their
 * component through the same lazy lookup, so one set by read or by copying wins over one found on
 * the object. What scripts query about a press or pan is rebuilt on every update and stored before
 * the callback runs.
 */
#include "Src/Diorel/SceneEvents/GestureEvents.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Interaction/ManipulateComponent.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Events {

namespace {
namespace Keys {
// Shared by read and write, so changing a string makes data written earlier lose that setting on
// loading.
constexpr Serialization::Key MANIPULATE("Manipulate");
constexpr Serialization::Key MANIPULATE_TYPE("ManipulateType");
constexpr Serialization::Key TOUCH("Touch");
}  // namespace Keys

// The held component, else the first one of its kind on the event's object; once
// found it stays with the event.
template <typename ComponentType>
ComponentType* lookUp(const SceneObjectEvent& event, std::shared_ptr<ComponentType>& held) {
    // A failed search is repeated at the next call, so a component added to the object later is
    // still picked up.
    if (!held)
        if (auto object = event.getSceneObject())
            held = std::dynamic_pointer_cast<ComponentType>(object->getComponent(ComponentType::typeNameString));
    return held.get();
}

// With a context, copyReference fills the target; without one, both events share the same
// component.
template <typename ComponentType>
void copyHeld(const std::shared_ptr<ComponentType>& source, std::shared_ptr<ComponentType>& target,
              Serialization::ReferenceSerializationContext* context) {
    if (context)
        context->copyReference(source, target);
    else
        target = source;
}
}  // namespace

// ----- manipulation

int32_t ManipulateEvent::setManipulateTypeFromString(const std::string& name) {
    // An unknown name does not keep the earlier type: it stores -1, which doUpdate takes as any
    // manipulation.
    manipulateType_ = Components::ManipulateComponent::stringToType(name);
    return manipulateType_;
}

// Edge detection against the previous update. For activity false, true, true, false, a start event
// fires at the second update and an end event at the fourth. wasActive_ begins false, so a
// manipulation already running at the first update counts as a start. With type -1, a second
// manipulation that begins while another is active makes no edge.
void ManipulateEvent::doUpdate() {
    Components::ManipulateComponent* component = lookUp(*this, manipulateComponent_);
    if (!component)
        return;
    const bool active = manipulateType_ == -1 ? component->isAnyActive() : component->isTypeActive(manipulateType_);
    const bool fires = firesOnStart_ ? (!wasActive_ && active) : (wasActive_ && !active);
    // Fired before the state moves on: a callback that throws leaves the edge to fire again
    // at the next update.
    if (fires)
        invokeCallback();
    wasActive_ = active;
}

// A reference to some other kind of object fails the cast and leaves the component as it was, so
// lookUp can still find one later.
void ManipulateEvent::read(Serialization::IDeserializationContext* context) {
    context->readGenericReference(Keys::MANIPULATE, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        if (auto component = std::dynamic_pointer_cast<Components::ManipulateComponent>(object))
            manipulateComponent_ = std::move(component);
    });
    manipulateType_ = Components::ManipulateComponent::stringToType(context->readString(Keys::MANIPULATE_TYPE, ""));
}

void ManipulateEvent::write(Serialization::ISerializationContext* context) {
    // A component found by lookUp is held like one that was read, so it is written too once an
    // update has found it.
    if (manipulateComponent_)
        context->writeReferenceGeneric(Keys::MANIPULATE,
                                       std::shared_ptr<Serialization::SerializableWithUID>(manipulateComponent_),
                                       "Component.ManipulateComponent");
    // Stored as a name; read turns it back with stringToType, so the two conversions must agree.
    context->writeString(Keys::MANIPULATE_TYPE, Components::ManipulateComponent::typeToString(manipulateType_));
}

// firesOnStart_ is not copied because the concrete class's constructor sets it. wasActive_ is left
// out too, so the copy begins its own edge detection from false.
void ManipulateEvent::copySettingsTo(ManipulateEvent& copy,
                                     Serialization::ReferenceSerializationContext* context) const {
    copy.setPriority(getPriority());
    copySceneObjectTo(copy);
    copyHeld(manipulateComponent_, copy.manipulateComponent_, context);
    copy.manipulateType_ = manipulateType_;
}

// ----- long presses and pans

void ScreenGestureEvent::doUpdate() {
    // Cleared ahead of the early return below, so without a provider the getters do not go on
    // reporting an earlier frame's gesture.
    pressPositions_.clear();
    translation_ = glm::vec2(0.0f);
    touches_.clear();
    Components::TouchComponent* component = lookUp(*this, touchComponent_);
    const Input::TouchDataProvider* input = getScene() ? servicesOf(getScene())->getTouchDataProvider() : nullptr;
    if (!input)
        return;
    // The callbacks run inside the walk, under the queue's read lock.
    (queue_ == Queue::Pan ? input->getPanGestureEventData() : input->getLongPressGestureEventData())
        .forEachCurrent([this, component](const Input::GestureRecord& gesture) {
            // Both ends are included: an end event built with 2 and 3 takes states 2 and 3 and
            // skips 0 and 1, while a start event built with 0 and 0 takes only 0.
            if (gesture.state < firstState_ || gesture.state > lastState_)
                return;
            // Only the gesture's own position is tested; a pan's individual touches may lie
            // outside the area.
            if (component && !component->checkInsideScreenRect(gesture.position.x, gesture.position.y))
                return;
            if (queue_ == Queue::Pan) {
                // Overwritten for each match, so a callback sees the gesture it is called for.
                // With pans of (5, 0) and then (0, 3), the first callback reads (5, 0), the second
                // (0, 3), and later readers also get (0, 3).
                translation_ = gesture.translation;
                touches_ = gesture.touches;
            } else {
                // Presses accumulate, and getLongPressPosition returns the newest, which during
                // the callback is the one being reported.
                pressPositions_.push_back(gesture.position);
            }
            // Runs once per matching gesture, so unlike a manipulation event this one can fire
            // several times in an update.
            invokeCallback();
        });
}

// Valid from the callback until the next update clears the list. Pan events never add to it, so on
// them this always throws.
glm::vec2 ScreenGestureEvent::getLongPressPosition() const {
    if (pressPositions_.empty())
        throw Exception("longpresses empty");
    return pressPositions_.back();
}

// Just the component is stored; the queue and state range come from the concrete class's
// constructor.
void ScreenGestureEvent::read(Serialization::IDeserializationContext* context) {
    context->readGenericReference(Keys::TOUCH, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        if (auto component = std::dynamic_pointer_cast<Components::TouchComponent>(object))
            touchComponent_ = std::move(component);
    });
}

void ScreenGestureEvent::write(Serialization::ISerializationContext* context) {
    if (touchComponent_)
        context->writeReferenceGeneric(Keys::TOUCH,
                                       std::shared_ptr<Serialization::SerializableWithUID>(touchComponent_),
                                       "Component.TouchComponent");
}

// The positions, translation and touches belong to a single update, so the copy starts without
// them.
void ScreenGestureEvent::copySettingsTo(ScreenGestureEvent& copy,
                                        Serialization::ReferenceSerializationContext* context) const {
    copy.setPriority(getPriority());
    copySceneObjectTo(copy);
    copyHeld(touchComponent_, copy.touchComponent_, context);
}

// Written per concrete class because the copy must have the same final type, whose constructor
// fixes the queue, states or edge. The owner argument is ignored, the copy gets a
// default-constructed id instead of this event's, and the caller receives a bare pointer from new.
#define QUOR_COPY_GESTURE_EVENT(Class)                                                                   \
    SceneEvent* Class::copy(SceneObject*, Serialization::ReferenceSerializationContext* context) const { \
        auto* copy = new Class(copyScene(context), BV::uid());                                           \
        copySettingsTo(*copy, context);                                                                  \
        return copy;                                                                                     \
    }
QUOR_COPY_GESTURE_EVENT(ManipulateStartEvent)
QUOR_COPY_GESTURE_EVENT(ManipulateEndEvent)
QUOR_COPY_GESTURE_EVENT(LongPressStartEvent)
QUOR_COPY_GESTURE_EVENT(LongPressEndEvent)
QUOR_COPY_GESTURE_EVENT(PanGestureStartEvent)
QUOR_COPY_GESTURE_EVENT(PanGestureMoveEvent)
QUOR_COPY_GESTURE_EVENT(PanGestureEndEvent)
#undef QUOR_COPY_GESTURE_EVENT

void bindGestureEvents(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    // The script base is SceneObjectEvent, skipping the shared C++ base ManipulateEvent, so its
    // method is added to each concrete class separately.
    binder.beginClass<ManipulateStartEvent, SceneObjectEvent>("ManipulateStartEvent", PUBLIC);
    // The lambda drops the resulting type number, so a script gets no return value that tells it a
    // name was unknown.
    binder.addExternalMethod(
        "setManipulateType", [](ManipulateStartEvent& e, std::string name) { e.setManipulateTypeFromString(name); },
        RESTRICTED);
    binder.endClass();
    binder.beginClass<ManipulateEndEvent, SceneObjectEvent>("ManipulateEndEvent", PUBLIC);
    binder.addExternalMethod(
        "setManipulateType", [](ManipulateEndEvent& e, std::string name) { e.setManipulateTypeFromString(name); },
        RESTRICTED);
    binder.endClass();
    binder.beginClass<LongPressStartEvent, SceneObjectEvent>("LongPressStartEvent", INTERNAL);
    binder.addExternalMethod(
        "getLongPressPosition", [](LongPressStartEvent& e) { return e.getLongPressPosition(); }, INTERNAL);
    binder.endClass();
    binder.beginClass<LongPressEndEvent, SceneObjectEvent>("LongPressEndEvent", INTERNAL);
    binder.addExternalMethod(
        "getLongPressPosition", [](LongPressEndEvent& e) { return e.getLongPressPosition(); }, INTERNAL);
    binder.endClass();
// The lambdas return by value although the getters return references, so the touches handed over
// are a copy that the clear in the next update cannot empty.
#define QUOR_BIND_PAN_EVENT(Class)                                                \
    binder.beginClass<Class, SceneObjectEvent>(#Class, INTERNAL);                 \
    binder.addExternalMethod(                                                     \
        "getTranslation", [](Class& e) { return e.getTranslation(); }, INTERNAL); \
    binder.addExternalMethod(                                                     \
        "getTouches", [](Class& e) { return e.getTouches(); }, INTERNAL);         \
    binder.endClass();
    QUOR_BIND_PAN_EVENT(PanGestureStartEvent)
    QUOR_BIND_PAN_EVENT(PanGestureMoveEvent)
    QUOR_BIND_PAN_EVENT(PanGestureEndEvent)
#undef QUOR_BIND_PAN_EVENT
}

}  // namespace BV::Diorel::Events
