/*
 * Polls the host and the session once per update and turns changes into script callbacks. The
 * recording events compare the present state with the one stored at the last update. The session
 * events ask the system for the active session and keep their own progress flags. The client
 * interface event works the other way round: the host calls its handler, which sets a flag that
 * the next update consumes. The copy functions carry the stored progress over, except for the play
 * button event, which starts with a fresh handler.
 */
#include "Src/Diorel/SceneEvents/NonTrackingEvents/HostEvents.h"

#include <exception>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/Log.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Infrastructure/QuorpablesSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/ScriptObjects/QuorpablesSession.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Events {

// Without a scene, lens context or delegates the answer is 0, the same as an idle host. A stop
// event that last saw state 2 therefore fires if the delegates go away during a recording.
uint8_t recordingStateOf(const Scene* scene) {
    const auto& lens = scene ? servicesOf(scene)->getLensContext() : nullptr;
    return lens && lens->delegates ? lens->delegates->getRecordingState() : 0;
}

// ----- recording

RecordingStateEvent::RecordingStateEvent(Scene* scene, const BV::uid& id, uint8_t mask, uint8_t watched, bool onEntry,
                                         const char* triggerLog)
    : SceneEvent(scene, id, mask, 0),
      wasInState_(recordingStateOf(scene) == watched),
      watched_(watched),
      onEntry_(onEntry),
      triggerLog_(triggerLog) {}

// Fires on a change between two updates, not on the state itself. With `watched_` 2 and polled
// states 0, 2, 2, 0, an entry event fires at the second poll and an exit event at the fourth. The
// constructor takes the first sample, so a recording already running by then is no entry, and a
// change undone between two polls goes unseen.
void RecordingStateEvent::doUpdate() {
    const bool was = wasInState_;
    // Stored before the callback runs, so a callback that throws does not make the same edge fire
    // again.
    wasInState_ = recordingStateOf(getScene()) == watched_;
    if (onEntry_ ? (wasInState_ && !was) : (!wasInState_ && was)) {
        BV_LOG_INFO("%s", triggerLog_);
        invokeCallback();
    }
}

// ----- sessions

namespace {
// Asking makes the session from the launch data on the first frame; a session that cannot
// be made is reported and asked for again next frame.
std::shared_ptr<QuorpablesSession> sessionOf(const Scene* scene) {
    // Null means "nothing to judge yet" to both session events: they return and keep their flags,
    // so a later update can still fire.
    auto* system = scene ? servicesOf(scene)->getSystem<Infrastructure::QuorpablesSystem>() : nullptr;
    if (!system)
        return nullptr;
    try {
        return system->getActiveSession();
    } catch (const std::exception& error) {
        BV_LOG_ERROR("Quorpables: no session: %s", error.what());
        return nullptr;
    }
}
}  // namespace

// `wasReady_` starts false, so a session that is already ready at the first update fires too. The
// flag follows the session, which means a session that stops being ready and recovers fires a
// second time.
void QuorpablesSessionReadyEvent::doUpdate() {
    const auto session = sessionOf(getScene());
    if (!session)
        return;
    const bool was = wasReady_;
    wasReady_ = session->isReady();
    if (!was && wasReady_) {
        BV_LOG_INFO("Quorpables: triggering QuorpablesSessionReadyEvent");
        invokeCallback();
    }
}

QuorpablesSessionInitFailedEvent::QuorpablesSessionInitFailedEvent(Scene* scene, const BV::uid& id)
    : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 0), clock_(&TimeMachine::_getAbsoluteTime) {}

// The wait is measured from the first update, not from construction. Starting at 100.0 with a
// timeout of 10, an update at exactly 110.0 does not fire, since the comparison is strict, but the
// next later one does.
void QuorpablesSessionInitFailedEvent::doUpdate() {
    const double now = clock_();
    // A negative start time means "not started". It is set before the session is looked up, so
    // time spent without a session counts towards the timeout.
    if (startTime_ < 0.0)
        startTime_ = now;
    const auto session = sessionOf(getScene());
    if (!session || !waiting_)
        return;
    if (session->didInitFail() || (!session->isReady() && now - startTime_ > static_cast<double>(timeoutSeconds_))) {
        // Cleared before the callback, so the event stays spent even if the callback throws.
        waiting_ = false;
        BV_LOG_INFO("Quorpables: triggering QuorpablesSessionInitFailedEvent");
        invokeCallback();
    }
}

// ----- host controls

namespace {
// None without a lens effect: the handler is then never called.
ClientInterfaceManager* controlsOf(const Scene* scene) {
    const auto& lens = scene ? servicesOf(scene)->getLensContext() : nullptr;
    return lens && lens->delegates ? lens->delegates->getClientInterfaceManager() : nullptr;
}
}  // namespace

ClientInterfaceActionTakenEvent::ClientInterfaceActionTakenEvent(std::shared_ptr<Handler> handler, Scene* scene,
                                                                 const BV::uid& id)
    : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 0), handler_(std::move(handler)) {
    // The member is passed on, because the `handler` parameter has already been moved from. With
    // no controls here, registration is left to turnOn().
    if (auto* controls = controlsOf(scene))
        controls->registerClientInterfaceActionHandler(handler_);
}

// Registered again when the lens turns on after a turn-off.
void ClientInterfaceActionTakenEvent::turnOn() {
    if (auto* controls = controlsOf(getScene()))
        controls->registerClientInterfaceActionHandler(handler_);
}

void ClientInterfaceActionTakenEvent::turnOff() {
    if (auto* controls = controlsOf(getScene()))
        controls->unregisterClientInterfaceActionHandler(handler_);
    // Drops an action that was reported but not yet fired, so it does not come through after the
    // lens is turned on again.
    handler_->triggered = false;
}

// The handler holds a single flag, so several matching actions between two updates give one
// callback.
void ClientInterfaceActionTakenEvent::doUpdate() {
    if (!handler_->triggered)
        return;
    // A callback that throws leaves it set: the event fires again at the next update.
    invokeCallback();
    handler_->triggered = false;
}

// ----- copies

#define QUOR_COPY_HOST_EVENT(Class, ...)                                                                 \
    SceneEvent* Class::copy(SceneObject*, Serialization::ReferenceSerializationContext* context) const { \
        auto* copy = new Class(copyScene(context), BV::uid());                                           \
        copy->setPriority(getPriority());                                                                \
        __VA_ARGS__;                                                                                     \
        return copy;                                                                                     \
    }
// Each copy gets a new uid, and its constructor samples the host afresh; the assignment then
// replaces that sample with the source's, so an edge the source has not yet seen is still ahead
// for the copy as well. The clock goes along with `startTime_` because the two only make sense
// together. The play button event passes no assignment: its constructor makes and registers a
// handler of its own, and a pending trigger stays with the source.
QUOR_COPY_HOST_EVENT(QuorRecordStartEvent, copy->wasInState_ = wasInState_)
QUOR_COPY_HOST_EVENT(QuorRecordStopEvent, copy->wasInState_ = wasInState_)
QUOR_COPY_HOST_EVENT(QuorImageCaptureEvent, copy->wasInState_ = wasInState_)
QUOR_COPY_HOST_EVENT(QuorpablesSessionReadyEvent, copy->wasReady_ = wasReady_)
QUOR_COPY_HOST_EVENT(QuorpablesSessionInitFailedEvent, copy->waiting_ = waiting_; copy->startTime_ = startTime_;
                     copy->timeoutSeconds_ = timeoutSeconds_; copy->clock_ = clock_)
QUOR_COPY_HOST_EVENT(ClientInterfacePlayButtonTriggerEvent)
#undef QUOR_COPY_HOST_EVENT

void bindHostEvents(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    // SceneEvent is named as the parent even where the C++ class has another base in between, as
    // with RecordingStateEvent here.
    binder.beginClass<QuorRecordStartEvent, SceneEvent>("QuorRecordStartEvent", INTERNAL);
    binder.endClass();
    binder.beginClass<QuorRecordStopEvent, SceneEvent>("QuorRecordStopEvent", INTERNAL);
    binder.endClass();
    binder.beginClass<QuorImageCaptureEvent, SceneEvent>("QuorImageCaptureEvent", INTERNAL);
    binder.endClass();
    binder.beginClass<QuorpablesSessionReadyEvent, SceneEvent>("QuorpablesSessionReadyEvent", INTERNAL);
    binder.endClass();
    binder.beginClass<QuorpablesSessionInitFailedEvent, SceneEvent>("QuorpablesSessionInitFailedEvent", INTERNAL);
    // The timeout is read at each update, so a change during the wait takes effect at once, but it
    // does not rearm an event that has fired. No range is enforced: with 0 an unready session
    // fails at the first update where the clock has advanced, with a negative value already at the
    // first one.
    binder.addProperty(
        "timeout", [](QuorpablesSessionInitFailedEvent& e) { return e.getTimeoutSeconds(); },
        [](QuorpablesSessionInitFailedEvent& e, float seconds) { e.setTimeoutSeconds(seconds); }, INTERNAL);
    binder.endClass();
    binder.beginClass<ClientInterfaceActionTakenEvent, SceneEvent>("ClientInterfaceActionTakenEvent", INTERNAL);
    binder.endClass();
    binder.beginClass<ClientInterfacePlayButtonTriggerEvent, SceneEvent>("ClientInterfacePlayButtonTriggerEvent",
                                                                         INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Events
