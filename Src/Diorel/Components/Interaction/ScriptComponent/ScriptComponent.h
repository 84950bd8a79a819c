#pragma once
// The component that attaches lens scripts to a scene object: include scripts run once
// at start, stored event scripts become the callbacks of their events, the scripts'
// declared inputs hold objects or script values, and the component updates its events
// in the passes of its lifecycle hooks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptTokenizer.h"

namespace BV {
class JsRef;
}

namespace BV::Diorel {
class ValuesManager;
namespace Events {
class SceneEvent;
}
namespace Primitives {
class ScriptAsset;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Components {

// One named input: a scene object, component or asset, or a script value ("Value.").
struct ReferencedObject {
    std::string typeName;
    std::weak_ptr<Serialization::SerializableWithUID> object;
    // Empty for objects that ask to be held weakly.
    std::shared_ptr<Serialization::SerializableWithUID> strongObject;
};

struct ScriptEventEntry {
    std::shared_ptr<Primitives::ScriptAsset> script;
    std::shared_ptr<Events::SceneEvent> event;
};

class ScriptComponent : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.ScriptComponent";
    static int32_t getVisibility() { return 100; }

    ScriptComponent() : ScriptComponent(BV::uid()) {}
    explicit ScriptComponent(const BV::uid& id);
    ~ScriptComponent() override;

    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    std::string_view getTypeName() const override { return typeNameString; }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Component* copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const override;

    void onAwake() override;
    void onStart() override;
    void onTimeStart() override;
    void onDestroy() override;
    void onTurnOn() override;
    void onTurnOff() override;
    void onUpdate() override;
    void onLateUpdate() override;
    void onEnabled() override;
    void onDisabled() override;

    // Re-derives the inputs from the scripts' declarations; the "@ui" entries.
    std::vector<std::pair<std::string, std::string>> parseScripts();
    std::vector<std::string> getUnsetRefInputNames() const;
    void cleanReferences();

    void runEvents(uint8_t bits);
    std::shared_ptr<Events::SceneEvent> createEvent(const std::string& typeName);
    void removeEvent(const std::shared_ptr<Events::SceneEvent>& event);
    void addScriptEvent(std::shared_ptr<Primitives::ScriptAsset> script, std::shared_ptr<Events::SceneEvent> event);
    void removeScriptEvent(const std::shared_ptr<Events::SceneEvent>& event);
    const std::vector<ScriptEventEntry>& getAllScriptEvents() const { return scriptEvents_; }
    static std::string getEventName(std::size_t index) { return "event" + std::to_string(index); }
    std::vector<std::shared_ptr<Events::SceneEvent>> getReferencedEvents() const;
    const std::shared_ptr<JsRef>& getInterface() const { return scriptInterface_; }
    // Scripts may add to the "api" object but never replace it: always throws.
    [[noreturn]] void setInterface(std::shared_ptr<JsRef> api);

    void addInclude(std::shared_ptr<Primitives::ScriptAsset> asset) { includes_.push_back(std::move(asset)); }
    void removeInclude(const std::shared_ptr<Primitives::ScriptAsset>& asset);
    const std::vector<std::shared_ptr<Primitives::ScriptAsset>>& getAllIncludes() const { return includes_; }
    const std::map<std::string, ReferencedObject>& getReferences() const { return references_; }
    // Gives the declared input `name` its object of type `typeName` (how a scene writer
    // fills an input); false when the parsed scripts declare no such input.
    bool setReferencedObject(const std::string& name, const std::string& typeName,
                             const std::shared_ptr<Serialization::SerializableWithUID>& object);
    const std::vector<std::string>& getInputNames() const { return inputNames_; }
    const std::vector<std::shared_ptr<Events::SceneEvent>>& getCreatedEvents() const { return createdEvents_; }
    ValuesManager* getValuesManager() const { return valuesManager_.get(); }

    // Creates the script values of "Value." records that hold none, with their declared defaults.
    void setDefaultValues(const std::map<std::string, ScriptTokenizer::TypeValue>& inputs,
                          std::map<std::string, ReferencedObject>& references);

    static void bindScript(Scripting::Binder& binder);

private:
    // Runs one start step; script failures are logged (debug scenes) or disable the
    // component and pass on.
    template <typename Step>
    void guardStartStep(Step&& step);
    void setContextProperty(const std::string& name, const std::shared_ptr<ScriptObject>& object, bool weak);
    void fillContext();

    std::unique_ptr<ValuesManager> valuesManager_;
    std::unique_ptr<JsRef> scriptContext_;
    std::shared_ptr<JsRef> scriptInterface_;
    std::vector<std::shared_ptr<Primitives::ScriptAsset>> includes_;
    std::vector<std::shared_ptr<Events::SceneEvent>> createdEvents_;
    std::map<std::string, ReferencedObject> references_;
    std::vector<std::string> inputNames_;
    std::vector<ScriptEventEntry> scriptEvents_;
    std::vector<Events::SceneEvent*> orderedEvents_;
    bool started_ = false;
    bool turnOnEventsRun_ = false;
};

}  // namespace BV::Diorel::Components
