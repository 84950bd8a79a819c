#pragma once
// Events of what the host and the lens's multi-user session do: a video recording
// starting and stopping, a picture being taken, the session becoming ready or failing,
// and the host's play button being triggered.

#include <cstdint>
#include <functional>
#include <memory>

#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Common/ClientInterfaceManager.h"

namespace BV::Diorel::Events {

#define QUOR_HOST_EVENT_KIND(Class)                                          \
    static constexpr std::string_view typeNameString = "SceneEvent." #Class; \
    std::string_view getTypeName() const override { return typeNameString; } \
    bool isOfType(std::string_view name) const override {                    \
        return name == typeNameString || SceneEvent::isOfType(name);         \
    }                                                                        \
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;

// The host's recording state: 0 none, 1 taking a picture, 2 recording video.
uint8_t recordingStateOf(const Scene* scene);

// Fires on an edge of "the recording state is `watched`".
class RecordingStateEvent : public SceneEvent {
public:
    // `triggerLog` is the information line written at each firing.
    RecordingStateEvent(Scene* scene, const BV::uid& id, uint8_t mask, uint8_t watched, bool onEntry,
                        const char* triggerLog);

protected:
    void doUpdate() override;
    bool wasInState_;

private:
    uint8_t watched_;
    bool onEntry_;
    const char* triggerLog_;
};

class QuorRecordStartEvent final : public RecordingStateEvent {
public:
    QUOR_HOST_EVENT_KIND(QuorRecordStartEvent)
    static int32_t getVisibility() { return 25; }
    QuorRecordStartEvent(Scene* scene, const BV::uid& id)
        : RecordingStateEvent(scene, id, SpecialTypeMask::UPDATE, 2, true,
                              "Quorpables: triggering QuorRecordStartEvent") {}
};

// Also polled in the turn-off pass, so a recording that ended by then is reported.
class QuorRecordStopEvent final : public RecordingStateEvent {
public:
    QUOR_HOST_EVENT_KIND(QuorRecordStopEvent)
    static int32_t getVisibility() { return 25; }
    QuorRecordStopEvent(Scene* scene, const BV::uid& id)
        : RecordingStateEvent(scene, id, SpecialTypeMask::UPDATE | SpecialTypeMask::TURN_OFF, 2, false,
                              "Quorpables: triggering QuorRecordStopEvent") {}
};

class QuorImageCaptureEvent final : public RecordingStateEvent {
public:
    QUOR_HOST_EVENT_KIND(QuorImageCaptureEvent)
    static int32_t getVisibility() { return 25; }
    QuorImageCaptureEvent(Scene* scene, const BV::uid& id)
        : RecordingStateEvent(scene, id, SpecialTypeMask::UPDATE, 1, true,
                              "Quorpables: triggering QuorImageCaptureEvent") {}
};

class QuorpablesSessionReadyEvent final : public SceneEvent {
public:
    QUOR_HOST_EVENT_KIND(QuorpablesSessionReadyEvent)
    static int32_t getVisibility() { return 25; }
    QuorpablesSessionReadyEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 0) {}

protected:
    void doUpdate() override;

private:
    bool wasReady_ = false;
};

// Fires once: the session reports a failed start, or is not ready `timeout` seconds after
// the event's first update.
class QuorpablesSessionInitFailedEvent final : public SceneEvent {
public:
    QUOR_HOST_EVENT_KIND(QuorpablesSessionInitFailedEvent)
    static int32_t getVisibility() { return 25; }
    using Clock = std::function<double()>;
    QuorpablesSessionInitFailedEvent(Scene* scene, const BV::uid& id);
    float getTimeoutSeconds() const { return timeoutSeconds_; }
    void setTimeoutSeconds(float seconds) { timeoutSeconds_ = seconds; }
    // Seconds on a steady clock; the engine's absolute time unless set.
    void setClock(Clock clock) { clock_ = std::move(clock); }

protected:
    void doUpdate() override;

private:
    bool waiting_ = true;
    double startTime_ = -1.0;
    float timeoutSeconds_ = 10.0f;
    Clock clock_;
};

// Fires at the update after the host reported its control and action. Its handler is
// registered with the lens's client interface manager while the lens is on.
class ClientInterfaceActionTakenEvent : public SceneEvent {
public:
    static constexpr std::string_view typeNameString = "SceneEvent.ClientInterfaceActionTakenEvent";
    class Handler final : public ClientInterfaceActionHandler {
    public:
        Handler(int32_t control, int32_t action) : control(control), action(action) {}
        bool handleAction(InterfaceControl c, InterfaceAction a) override {
            triggered = triggered || (static_cast<int32_t>(c) == control && static_cast<int32_t>(a) == action);
            return triggered;
        }
        const int32_t control, action;
        bool triggered = false;
    };

    ClientInterfaceActionTakenEvent(std::shared_ptr<Handler> handler, Scene* scene, const BV::uid& id);
    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || SceneEvent::isOfType(name); }
    void turnOn() override;
    void turnOff() override;

protected:
    void doUpdate() override;
    const std::shared_ptr<Handler>& handler() const { return handler_; }

private:
    std::shared_ptr<Handler> handler_;
};

class ClientInterfacePlayButtonTriggerEvent final : public ClientInterfaceActionTakenEvent {
public:
    static constexpr std::string_view typeNameString = "SceneEvent.ClientInterfacePlayButtonTriggerEvent";
    static int32_t getVisibility() { return 25; }
    static constexpr int32_t PLAY_BUTTON = 6;
    static constexpr int32_t TRIGGER = 2;
    ClientInterfacePlayButtonTriggerEvent(Scene* scene, const BV::uid& id)
        : ClientInterfaceActionTakenEvent(std::make_shared<Handler>(PLAY_BUTTON, TRIGGER), scene, id) {}
    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || ClientInterfaceActionTakenEvent::isOfType(name);
    }
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
};

#undef QUOR_HOST_EVENT_KIND

void bindHostEvents(Scripting::Binder& binder);

}  // namespace BV::Diorel::Events
