#pragma once
// The base of every scene event a lens script binds a function to: registration in
// the scene's event manager, the pass of its script component that updates it, its
// callback and how it fires, its enabled flag and the tracking it asks for.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "Src/Diorel/Core/Serialization/SerializableWithUID.h"

namespace BV {
class JsRef;
struct TrackingParameters;
}  // namespace BV

namespace BV::Diorel {
class Component;
class Scene;
}  // namespace BV::Diorel

namespace BV::Diorel::Events {

// The passes of a script component; an event is updated in every pass whose bit it has.
namespace SpecialTypeMask {
constexpr uint8_t TURN_ON = 1;
constexpr uint8_t TURN_OFF = 2;
constexpr uint8_t LATE_UPDATE = 4;
constexpr uint8_t UPDATE = 8;
constexpr uint8_t COMPONENT_DISABLED = 16;
constexpr uint8_t COMPONENT_ENABLED = 32;
constexpr uint8_t ON_TIME_START = 64;
}  // namespace SpecialTypeMask

// The script-visible root of events.
class IEventParameters : public Serialization::SerializableWithUID {
public:
    using SerializableWithUID::SerializableWithUID;
    bool isOfType(std::string_view name) const override {
        return name == "IEventParameters" || SerializableWithUID::isOfType(name);
    }
};

// What an event calls when it fires: nothing, a script function or a native callable.
struct EventCallback {
    using Native = std::function<void(std::weak_ptr<IEventParameters>)>;
    std::variant<std::monostate, std::shared_ptr<JsRef>, Native> target;
};

class SceneEvent : public IEventParameters {
public:
    static constexpr std::string_view EventNamePrefix = "SceneEvent.";

    SceneEvent(Scene* scene, const BV::uid& id, uint8_t mask, int32_t priority);
    ~SceneEvent() override = default;

    bool isOfType(std::string_view name) const override {
        return name == "SceneEvent" || IEventParameters::isOfType(name);
    }
    // An event's record holds its settings alone: its uid is not written back, and a
    // read one gets a fresh uid. Events with settings read and write them.
    void read(Serialization::IDeserializationContext*) override {}
    void write(Serialization::ISerializationContext*) override {}
    // A new event of the same class for a copied scene object: a fresh uid, the
    // context's scene, the same priority and settings, no callback, not registered.
    virtual SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const {
        return nullptr;
    }
    virtual uint32_t doGetTrackingRequirement() const { return 0; }
    virtual void updateTrackingParameters(TrackingParameters& parameters) const {}
    // Which component created the event.
    virtual void init(Component* component) {}
    virtual void onOwnerEnabled() {}
    virtual void turnOn() {}
    virtual void turnOff() {}

    void registerInManager();
    void unRegister();
    void update();
    // Calls the callback when there is one and the event is enabled.
    void invokeCallback();
    void bind(std::shared_ptr<EventCallback> callback) { callback_ = std::move(callback); }
    const std::shared_ptr<EventCallback>& getCallback() const { return callback_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool value) { enabled_ = value; }
    uint32_t getTrackingRequirement() const { return enabled_ ? doGetTrackingRequirement() : 0u; }
    std::string getTypeNameWithoutPrefix() const;

    bool isRegistered() const { return registered_; }
    bool isUpdating() const { return updating_; }
    int32_t getPriority() const { return priority_; }
    // The event's place among those of one update; a copy keeps it.
    void setPriority(int32_t priority) { priority_ = priority; }
    uint8_t getSpecialTypeMask() const { return specialTypeMask_; }
    Scene* getScene() const { return scene_; }

    static void bindScript(Scripting::Binder& binder);

protected:
    virtual void doUpdate() = 0;
    // The scene of a copy: the context's, or this event's own without one.
    Scene* copyScene(Serialization::ReferenceSerializationContext* context) const;

private:
    bool registered_ = false;
    bool updating_ = false;
    int32_t priority_;
    Scene* scene_;
    uint8_t specialTypeMask_;
    std::shared_ptr<EventCallback> callback_;
    bool enabled_ = true;
};

// An event that knows the scene object of the script component that created it.
class SceneObjectEvent : public SceneEvent {
public:
    using SceneEvent::SceneEvent;
    bool isOfType(std::string_view name) const override {
        return name == "SceneObjectEvent" || SceneEvent::isOfType(name);
    }
    void init(Component* component) override;
    std::shared_ptr<SceneObject> getSceneObject() const { return sceneObject_.lock(); }
    static void bindScript(Scripting::Binder& binder);

protected:
    // A copied event follows the same scene object as its source until it is given another.
    void copySceneObjectTo(SceneObjectEvent& copy) const { copy.sceneObject_ = sceneObject_; }

private:
    std::weak_ptr<SceneObject> sceneObject_;
};

// Fires at every update of its pass: its component was enabled or disabled.
class ComponentEvent : public SceneEvent {
public:
    ComponentEvent(Scene* scene, const BV::uid& id, uint8_t mask) : SceneEvent(scene, id, mask, 0) {}
    bool isOfType(std::string_view name) const override {
        return name == "SceneEvent.ComponentEvent" || SceneEvent::isOfType(name);
    }
    float getDeltaTime() const { return deltaTime_; }
    static void bindScript(Scripting::Binder& binder);

protected:
    void doUpdate() override;

private:
    float deltaTime_ = 0.0f;
};

class ComponentEnabledEvent final : public ComponentEvent {
public:
    static constexpr std::string_view typeNameString = "SceneEvent.ComponentEnabledEvent";
    static int32_t getVisibility() { return 25; }
    ComponentEnabledEvent(Scene* scene, const BV::uid& id)
        : ComponentEvent(scene, id, SpecialTypeMask::COMPONENT_ENABLED) {}
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || ComponentEvent::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
};

class ComponentDisabledEvent final : public ComponentEvent {
public:
    static constexpr std::string_view typeNameString = "SceneEvent.ComponentDisabledEvent";
    static int32_t getVisibility() { return 25; }
    ComponentDisabledEvent(Scene* scene, const BV::uid& id)
        : ComponentEvent(scene, id, SpecialTypeMask::COMPONENT_DISABLED) {}
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || ComponentEvent::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
};

}  // namespace BV::Diorel::Events
