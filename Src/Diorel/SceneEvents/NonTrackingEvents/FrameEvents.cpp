/*
 * Drives script callbacks from per-frame conditions: plain updates, an elapsed scene-time delay,
 * the lens turning on or off, a camera change and a message from the host. Apart from the plain
 * update events, each event keeps a little state so that a condition already reported does not
 * fire again on every later update. That state is set from outside by reset, turnOn, turnOff or
 * trigger, or carried over from the previous update for the camera. The clock and tracking data
 * are fetched anew on each update and may be absent.
 */
#include "Src/Diorel/SceneEvents/NonTrackingEvents/FrameEvents.h"

#include "Src/Diorel/Infrastructure/ExternalEventSystem.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Time.h"

namespace BV::Diorel::Events {

namespace {
// Falls back to 0 without a scene or clock, so update events still fire and report no elapsed
// time.
float sceneDelta(Scene* scene) {
    return scene && servicesOf(scene)->getTime() ? servicesOf(scene)->getTime()->delta() : 0.0f;
}
// With no clock the time stays at 0, so an armed positive delay does not elapse while the clock is
// absent.
float sceneNow(Scene* scene) {
    return scene && servicesOf(scene)->getTime() ? servicesOf(scene)->getTime()->now() : 0.0f;
}

}  // namespace

void UpdateEvent::doUpdate() {
    // Stored before the callback, so getDeltaTime called inside it gives this frame's value.
    deltaTime_ = sceneDelta(getScene());
    invokeCallback();
}

void LateUpdateEvent::doUpdate() {
    deltaTime_ = sceneDelta(getScene());
    invokeCallback();
}

// Calling this during a wait restarts it: reset(2) at time 10 is due at 12, but another reset(2)
// at 11 moves that to 13.
void DelayedCallbackEvent::reset(float delay) {
    startTime_ = sceneNow(getScene());
    delayTime_ = delay;
    armed_ = true;
}

void DelayedCallbackEvent::doUpdate() {
    // Refreshed even when unarmed, so the elapsed time from getTimeLeft goes on growing after the
    // event has fired or been turned off.
    currentTime_ = sceneNow(getScene());
    // NaN on either side never fires.
    if (currentTime_ - startTime_ >= delayTime_ && armed_) {
        // Disarmed first so that the callback may call reset to repeat itself; clearing the flag
        // afterwards would cancel that new wait.
        armed_ = false;
        invokeCallback();
    }
}

void TurnOnEvent::doUpdate() {
    if (!pending_)
        return;
    // Consumed before the callback, so one that throws is not retried at the next update.
    pending_ = false;
    invokeCallback();
}

void TurnOffEvent::doUpdate() {
    if (!pending_)
        return;
    pending_ = false;
    invokeCallback();
}

// Fires on the change, not on the state: for the front event, camera types 1, 1, 0, 0 fire at the
// third frame only. The initial -1 matches neither camera, so the first frame also fires if its
// camera is the followed one.
void CameraSwitchEvent::doUpdate() {
    auto* tracking = getScene() ? servicesOf(getScene())->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    // The remembered type is kept, so a gap in tracking data does not by itself cause another
    // callback.
    if (!frame)
        return;
    const int32_t type = frame->getCameraType();
    if (type == cameraType_ && lastCameraType_ != cameraType_)
        invokeCallback();
    // Updated last, so a callback that throws leaves the switch to be seen again.
    lastCameraType_ = type;
}

ExternalEvent::ExternalEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 50) {
    // The system is handed a raw pointer to this event, which the destructor must withdraw.
    // Without a scene or system, the event is never registered here.
    if (auto system = scene ? servicesOf(scene)->getSharedSystem<Infrastructure::ExternalEventSystem>() : nullptr) {
        system->addEvent(this);
        system_ = system;
    }
}

ExternalEvent::~ExternalEvent() {
    // The lock fails once the system is gone, and then there is nothing to withdraw from.
    if (auto system = system_.lock())
        system->removeEvent(this);
}

// Holds one message and leaves the callback to doUpdate: "a" then "b" before an update gives one
// callback, which sees "b".
void ExternalEvent::trigger(const std::string& type, const std::string& data) {
    type_ = type;
    data_ = data;
    pending_ = true;
}

void ExternalEvent::doUpdate() {
    if (!pending_)
        return;
    // Cleared only after the callback returns: a failed callback sees the message again.
    invokeCallback();
    pending_ = false;
}

// The extra arguments are statements run on the new copy. Otherwise just the priority carries
// over, so a copied delay starts unarmed. The camera events pass on lastCameraType_, so a copy
// made while its camera is in use does not fire for it again unless turnOn resets the value.
#define QUOR_COPY_EVENT(Class, ...)                                                                      \
    SceneEvent* Class::copy(SceneObject*, Serialization::ReferenceSerializationContext* context) const { \
        auto* copy = new Class(copyScene(context), BV::uid());                                           \
        copy->setPriority(getPriority());                                                                \
        __VA_ARGS__;                                                                                     \
        return copy;                                                                                     \
    }

QUOR_COPY_EVENT(UpdateEvent)
QUOR_COPY_EVENT(LateUpdateEvent)
QUOR_COPY_EVENT(DelayedCallbackEvent)
QUOR_COPY_EVENT(TurnOnEvent)
QUOR_COPY_EVENT(TurnOffEvent)
QUOR_COPY_EVENT(OnTimeStartEvent)
QUOR_COPY_EVENT(CameraFrontEvent, copy->lastCameraType_ = lastCameraType_)
QUOR_COPY_EVENT(CameraBackEvent, copy->lastCameraType_ = lastCameraType_)
QUOR_COPY_EVENT(ExternalEvent)

void bindFrameEvents(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<UpdateEvent, SceneEvent>("UpdateEvent", PUBLIC);
    binder.addExternalMethod(
        "getDeltaTime", [](UpdateEvent& e) { return e.getDeltaTime(); }, PUBLIC);
    binder.endClass();
    binder.beginClass<LateUpdateEvent, SceneEvent>("LateUpdateEvent", PUBLIC);
    binder.addExternalMethod(
        "getDeltaTime", [](LateUpdateEvent& e) { return e.getDeltaTime(); }, PUBLIC);
    binder.endClass();
    binder.beginClass<DelayedCallbackEvent, SceneEvent>("DelayedCallbackEvent", PUBLIC);
    binder.addExternalMethod(
        "getDelayTime", [](DelayedCallbackEvent& e) { return e.getDelayTime(); }, PUBLIC);
    binder.addExternalMethod(
        "getTimeLeft", [](DelayedCallbackEvent& e) { return e.getTimeLeft(); }, PUBLIC);
    // The only way to arm the event; until a script calls it, the callback never runs.
    binder.addExternalMethod(
        "reset", [](DelayedCallbackEvent& e, float delay) { e.reset(delay); }, PUBLIC);
    binder.endClass();
    binder.beginClass<TurnOnEvent, SceneEvent>("TurnOnEvent", PUBLIC);
    binder.endClass();
    binder.beginClass<TurnOffEvent, SceneEvent>("TurnOffEvent", PUBLIC);
    binder.endClass();
    binder.beginClass<OnTimeStartEvent, SceneEvent>("OnTimeStartEvent", PUBLIC);
    binder.endClass();
    // Both camera events name SceneEvent as their script base, so the shared CameraSwitchEvent is
    // not bound.
    binder.beginClass<CameraFrontEvent, SceneEvent>("CameraFrontEvent", PUBLIC);
    binder.endClass();
    binder.beginClass<CameraBackEvent, SceneEvent>("CameraBackEvent", PUBLIC);
    binder.endClass();
    binder.beginClass<ExternalEvent, SceneEvent>("ExternalEvent", INTERNAL);
    binder.addExternalMethod(
        "getData", [](ExternalEvent& e) { return e.getData(); }, INTERNAL);
    binder.addExternalMethod(
        "getType", [](ExternalEvent& e) { return e.getType(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Events
