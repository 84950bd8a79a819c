/*
 * Builds a scene on a lens context with test settings, runs script expressions in it, and supplies
 * a component that writes the hooks it gets into a log that several recorders can share. A test
 * makes a scene, attaches recorders with addRecorder and then reads the order of the hooks from
 * the log. registerTestTypes gives the factory an activator, so it has to run before recorders are
 * made by type name.
 */
#pragma once
// Shared fixtures: a scene for a test lens and a component that records its hooks.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <duktape.h>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Testing {

inline std::shared_ptr<LensContext> makeLens(int32_t visibility = 0, std::string root = "/lens") {
    LensContextSettings settings;
    settings.lensId = "test-lens";
    settings.rootPath = std::move(root);
    settings.visibility = visibility;
    return LensContext::create(settings);
}

inline std::unique_ptr<Scene> makeScene(int32_t visibility = 0) {
    return std::make_unique<Scene>(makeLens(visibility));
}

// The value of a script expression run on the scene's engine, as text, or "ERROR: " and the message.
inline std::string evalScript(Scene& scene, const std::string& source) {
    duk_context* c = scene.getScriptManager()->getEngine()->getContext();
    // Its own time budget, as every call the engine makes has.
    scene.getScriptManager()->getEngine()->getInterruptContext().updateInterrupt();
    // The source is placed inside String(...), so it must be one expression, and a // comment in
    // it would swallow the closing text. "1 + 2" gives "3"; a thrown plain string gives "ERROR:
    // undefined", as only its message is read.
    std::string wrapped =
        "(function(){ try { return String(" + source + "); } catch (e) { return 'ERROR: ' + e.message; } })()";
    // The inner try catches what the expression throws; a syntax error stops the whole text from
    // compiling and comes out here instead.
    if (duk_peval_string(c, wrapped.c_str()) != 0) {
        std::string text = std::string("ERROR: ") + duk_safe_to_string(c, -1);
        duk_pop(c);
        return text;
    }
    // The characters belong to the value on the stack, so they are copied before the pop, as on
    // the error path.
    std::string text = duk_safe_to_string(c, -1);
    duk_pop(c);
    return text;
}

// Records "<name>.<hook>" into a shared log; hooks can run an action once.
class RecordingComponent : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.TestRecorder";
    using Log = std::vector<std::string>;

    RecordingComponent() = default;
    explicit RecordingComponent(const BV::uid& id) : Component(id) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }

    void onAwake() override { note("awake"); }
    void onStart() override { note("start"); }
    void onUpdate() override { note("update"); }
    void onLateUpdate() override { note("lateUpdate"); }
    void onEnabled() override { note("enabled"); }
    void onDisabled() override { note("disabled"); }
    void onDestroy() override { note("destroy"); }
    void onTimeStart() override { note("timeStart"); }
    void onTurnOn() override { note("turnOn"); }
    void onTurnOff() override { note("turnOff"); }

    void write(Serialization::ISerializationContext* context) override {
        Component::write(context);
        context->writeInt32("payload", payload);
        context->writeReferenceGeneric("target", target.lock(), "Component");
    }
    void read(Serialization::IDeserializationContext* context) override {
        Component::read(context);
        payload = context->readInt32("payload", 0);
        // target keeps its old value until the context runs this callback, so do not count on it
        // before then.
        context->readGenericReference(
            "target", [this](std::shared_ptr<Serialization::SerializableWithUID> object) { target = object; });
    }

    // Copies the payload and the log; the target follows the copy when it is copied too.
    Component* copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const override {
        auto* clone = new RecordingComponent(context ? context->getNewUid(getUid()) : BV::uid());
        clone->setName(getName());
        clone->payload = payload;
        // The log is shared, not duplicated, so hooks of the clone and the original land in one
        // list; the action is not copied and stays with the original.
        clone->log = log;
        registerClonedComponent(newOwner, clone);
        if (context)
            context->copyReference(target.lock(), clone->target);
        else
            clone->target = target;
        return clone;
    }

    std::shared_ptr<Log> log;
    // hook name -> action run once when that hook fires
    std::string actionHook;
    std::function<void()> action;
    int32_t payload = 0;
    // Weak, so two recorders may target each other without keeping one another alive.
    std::weak_ptr<Serialization::SerializableWithUID> target;

private:
    void note(const char* hook) {
        if (log)
            log->push_back(getName() + "." + hook);
        if (action && actionHook == hook) {
            // Moved out and cleared before it runs, so the action can fire the same hook again or
            // set a new action without running itself twice.
            auto run = std::move(action);
            action = nullptr;
            run();
        }
    }
};

inline void registerTestTypes() {
    auto& factory = DiorelContext::current()->getFactory();
    // The check lets each test call this without adding a second activator.
    if (!factory.hasActivator(RecordingComponent::typeNameString, 0))
        factory.addActivator(
            RecordingComponent::typeNameString,
            [](Scene*, const BV::uid& id) -> Serialization::ISerializable* { return new RecordingComponent(id); }, 100);
}

inline std::shared_ptr<RecordingComponent> addRecorder(SceneObject& object, const std::string& name,
                                                       const std::shared_ptr<RecordingComponent::Log>& log,
                                                       int32_t priority = 0) {
    auto component = std::make_shared<RecordingComponent>();
    // Name, priority and log are set before addComponent, so a hook fired while attaching is
    // already recorded under the right name.
    component->setName(name);
    component->setBaseUpdatePriority(priority);
    component->log = log;
    object.addComponent(component);
    return component;
}

}  // namespace BV::Diorel::Testing
