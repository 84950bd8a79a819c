#pragma once
// Events that run script code every frame, after a delay, when the lens turns on or
// off, when the scene's time starts, when the camera switches, and when the host sends
// the lens a named message.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Infrastructure/ExternalEventSystem.h"

namespace BV::Diorel::Events {

// Boilerplate of a concrete event: its type name and the type test that adds it.
#define QUOR_SCENE_EVENT_KIND(Class)                                         \
    static constexpr std::string_view typeNameString = "SceneEvent." #Class; \
    std::string_view getTypeName() const override { return typeNameString; } \
    bool isOfType(std::string_view name) const override { return name == typeNameString || SceneEvent::isOfType(name); }

class UpdateEvent final : public SceneEvent {
public:
    QUOR_SCENE_EVENT_KIND(UpdateEvent)
    static int32_t getVisibility() { return 100; }
    UpdateEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 50) {}
    float getDeltaTime() const { return deltaTime_; }
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;

protected:
    void doUpdate() override;

private:
    float deltaTime_ = 0.0f;
};

class LateUpdateEvent final : public SceneEvent {
public:
    QUOR_SCENE_EVENT_KIND(LateUpdateEvent)
    static int32_t getVisibility() { return 100; }
    LateUpdateEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::LATE_UPDATE, 50) {}
    float getDeltaTime() const { return deltaTime_; }
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;

protected:
    void doUpdate() override;

private:
    float deltaTime_ = 0.0f;
};

// Fires once per reset, at the first update at least the delay (scene time) after it.
class DelayedCallbackEvent final : public SceneEvent {
public:
    QUOR_SCENE_EVENT_KIND(DelayedCallbackEvent)
    static int32_t getVisibility() { return 100; }
    DelayedCallbackEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 25) {}
    void reset(float delay);
    float getDelayTime() const { return delayTime_; }
    // Kept for existing lenses: the time elapsed since the reset as of the last update,
    // not the time remaining.
    float getTimeLeft() const { return currentTime_ - startTime_; }
    void turnOff() override { armed_ = false; }
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;

protected:
    void doUpdate() override;

private:
    float startTime_ = 0.0f;
    float currentTime_ = 0.0f;
    float delayTime_ = 0.0f;
    bool armed_ = false;
};

class TurnOnEvent final : public SceneEvent {
public:
    QUOR_SCENE_EVENT_KIND(TurnOnEvent)
    static int32_t getVisibility() { return 100; }
    TurnOnEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::TURN_ON, 100) {}
    void turnOn() override { pending_ = true; }
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;

protected:
    void doUpdate() override;

private:
    bool pending_ = false;
};

class TurnOffEvent final : public SceneEvent {
public:
    QUOR_SCENE_EVENT_KIND(TurnOffEvent)
    static int32_t getVisibility() { return 100; }
    TurnOffEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::TURN_OFF, 100) {}
    void turnOff() override { pending_ = true; }
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;

protected:
    void doUpdate() override;

private:
    bool pending_ = false;
};

class OnTimeStartEvent final : public SceneEvent {
public:
    QUOR_SCENE_EVENT_KIND(OnTimeStartEvent)
    static int32_t getVisibility() { return 100; }
    OnTimeStartEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::ON_TIME_START, 50) {}
    // Copies like every other kind (a copied script component expects an event per entry).
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;

protected:
    void doUpdate() override { invokeCallback(); }
};

// Fires when the frame's camera becomes the one this event follows (0 front, 1 back).
class CameraSwitchEvent : public SceneEvent {
public:
    CameraSwitchEvent(Scene* scene, const BV::uid& id, int32_t cameraType)
        : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 0), cameraType_(cameraType) {}
    void turnOn() override { lastCameraType_ = -1; }
    void read(Serialization::IDeserializationContext*) override {}
    void write(Serialization::ISerializationContext*) override {}

protected:
    void doUpdate() override;
    int32_t lastCameraType_ = -1;

private:
    int32_t cameraType_;
};

class CameraFrontEvent final : public CameraSwitchEvent {
public:
    QUOR_SCENE_EVENT_KIND(CameraFrontEvent)
    static int32_t getVisibility() { return 100; }
    CameraFrontEvent(Scene* scene, const BV::uid& id) : CameraSwitchEvent(scene, id, 0) {}
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
};

class CameraBackEvent final : public CameraSwitchEvent {
public:
    QUOR_SCENE_EVENT_KIND(CameraBackEvent)
    static int32_t getVisibility() { return 100; }
    CameraBackEvent(Scene* scene, const BV::uid& id) : CameraSwitchEvent(scene, id, 1) {}
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
};

// Every external event of a scene gets every message the host sends the lens.
class ExternalEvent final : public SceneEvent, public Infrastructure::IExternalEventReceiver {
public:
    QUOR_SCENE_EVENT_KIND(ExternalEvent)
    static int32_t getVisibility() { return 25; }
    ExternalEvent(Scene* scene, const BV::uid& id);
    ~ExternalEvent() override;
    const std::string& getData() const { return data_; }
    const std::string& getType() const { return type_; }
    void trigger(const std::string& type, const std::string& data) override;
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;

protected:
    void doUpdate() override;

private:
    std::string data_;
    std::string type_;
    bool pending_ = false;
    // Script objects may release the event after the scene's systems are gone.
    std::weak_ptr<Infrastructure::ExternalEventSystem> system_;
};

// The script classes of this file.
void bindFrameEvents(Scripting::Binder& binder);

}  // namespace BV::Diorel::Events
