/*
 * Runs the scripts attached to a scene object and feeds them their inputs and events.
 * Deserialization or parsing of the scripts' declarations fills the tables of inputs, includes and
 * script events; starting then builds one script context from them and runs the includes first,
 * the event scripts after. From there the lifecycle callbacks funnel into a single pass that
 * updates the events whose mask matches. Events attached to scripts run in priority order,
 * followed by those created at run time in creation order. Before the start a pass does nothing,
 * and destruction empties the tables, possibly from inside a running pass.
 */
#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptComponent.h"

#include <algorithm>

#include <duktape.h>

#include "Src/Diorel/Core/Profiling/SceneStatistics.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/GLMarkers.h"
#include "Src/Common/Profiling/GPUMarkerScope.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Primitives/Script.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptValue.h"
#include "Src/Diorel/Core/ScriptInputs/ValuesManager.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key PRIORITY("priority");
constexpr Serialization::Key VALUES_MANAGER("valuesManager");
constexpr Serialization::Key INCLUDES("includes");
constexpr Serialization::Key SCRIPT("script");
constexpr Serialization::Key SCRIPT_OBJECTS("scriptObjects");
constexpr Serialization::Key NAME("name");
constexpr Serialization::Key TYPE_NAME("typename");
constexpr Serialization::Key SCRIPT_OBJECT("scriptObject");
constexpr Serialization::Key EVENTS("events");
constexpr Serialization::Key EVENT("event");
constexpr Serialization::Key EVENT_TYPE("eventType");
constexpr Serialization::Key UID("uid");
constexpr Serialization::Key WRAP_SOURCES("wrapInitializationSources");
}  // namespace Keys

// Used as the default when reading, to tell a missing priority from a stored one. A stored value
// equal to it therefore counts as missing.
constexpr uint32_t NO_PRIORITY = 0xFFFFFFFFu;

// The weak pointer is what the rest of the code looks up. The strong one is added to keep the
// object alive, except for objects that ask to be held weakly: their record expires once their
// other owners let go.
ReferencedObject referenceTo(std::string typeName, const std::shared_ptr<Serialization::SerializableWithUID>& object) {
    ReferencedObject record;
    record.typeName = std::move(typeName);
    record.object = object;
    if (object && !object->shouldUseWeakPtr())
        record.strongObject = object;
    return record;
}

// The format needs exactly one %s, which receives the exception's text.
void logScriptException(const char* format, const std::exception& e) {
    if (BV_LOG_IS_ON(LogType::WARNING))
        BVLogF(true, LogType::WARNING, __FILE__, __PRETTY_FUNCTION__, __LINE__, format, e.what());
}

// A reference slot of a copy: the same object unless the copy duplicates it.
template <typename T, typename Field>
void copyReferenceValue(Serialization::ReferenceSerializationContext* context, const std::shared_ptr<T>& source,
                        Field& slot) {
    if (!context || !source) {
        slot = source;
        return;
    }
    context->copyReference(source, slot);
}
}  // namespace

ScriptComponent::ScriptComponent(const BV::uid& id)
    : Component(id), valuesManager_(std::make_unique<ValuesManager>()) {}

ScriptComponent::~ScriptComponent() = default;

// ---- declarations and inputs ----

std::vector<std::pair<std::string, std::string>> ScriptComponent::parseScripts() {
    // Collects the declarations of all includes and event scripts into one set, rebuilds the input
    // table from it and returns the entries for the user interface. Includes go first. Scripts
    // that are missing or fail to load contribute nothing.
    ScriptTokenizer::InputOutputTypes declarations;
    auto collect = [&declarations](const std::shared_ptr<Primitives::ScriptAsset>& asset) {
        if (!asset)
            return;
        Primitives::Script* script = nullptr;
        try {
            script = asset->acquire().second;
        } catch (const std::exception&) {
            return;  // a script that cannot be loaded is skipped
        }
        if (script)
            ScriptTokenizer(script->getText()).addValuesToMap(declarations);
    };
    for (const auto& include : includes_)
        collect(include);
    for (const auto& entry : scriptEvents_)
        collect(entry.script);
    auto& inputs = declarations.inputs.values;
    // Resolved in place before the table is built, because the comparison with the old records
    // below is made on resolved type names.
    for (auto& [name, value] : inputs)
        value.standardType = std::string(ScriptTokenizer::resolveInputTypeName(value.standardType));

    std::map<std::string, ReferencedObject> table;
    for (const auto& [name, value] : inputs) {
        if (value.kind != ScriptTokenizer::TypeValue::Value)
            continue;
        ReferencedObject record;
        record.typeName = value.standardType;
        // An input keeps its linked object across a new parse only while both name and type stay
        // the same. If "target" changes from a camera type to another type, its record starts
        // empty, as the old object would no longer fit the declaration.
        if (auto old = references_.find(name); old != references_.end() && old->second.typeName == record.typeName) {
            record.object = old->second.object;
            record.strongObject = old->second.strongObject;
        }
        table.emplace(name, std::move(record));
    }
    // Built aside: a default that fails to parse leaves the inputs as they were.
    setDefaultValues(inputs, table);
    inputNames_ = declarations.inputs.names;
    references_ = std::move(table);
    return declarations.inputs.uiEntries;
}

// Refreshes the strong pointers of the records and creates the missing "Value." objects from their
// declared defaults. It works on the table passed in, not on references_, so that parseScripts can
// discard the table when a default throws.
void ScriptComponent::setDefaultValues(const std::map<std::string, ScriptTokenizer::TypeValue>& inputs,
                                       std::map<std::string, ReferencedObject>& references) {
    for (auto& [name, record] : references) {
        auto held = record.object.lock();
        record.strongObject = held && held->shouldUseWeakPtr() ? nullptr : held;
        // Other types, such as "Component.Camera", have no default to build and stay unset until
        // an object is linked.
        if (record.typeName.size() < 6 || record.typeName.compare(0, 6, "Value.") != 0)
            continue;
        std::shared_ptr<ScriptValue> created;
        if (!held) {
            auto* context = DiorelContext::current();
            if (!context)
                throw Exception("DiorelContext cannot be nullptr.");
            created.reset(context->getFactory().create<ScriptValue>(record.typeName, getScene(), BV::uid()));
            valuesManager_->addValue(created);
            // The weak and the strong pointer are both set: the local pointer ends with this
            // iteration, and the weak one alone would not keep the value alive.
            record.object = created;
            record.strongObject = created;
        }
        // The lookup cannot miss when called from parseScripts, which builds the records from
        // these same inputs.
        const auto& declaration = inputs.at(name);
        // The declared default is parsed into a newly created value alone. A value that was
        // already held keeps its content, so editing a default in the script does not overwrite
        // it.
        if (created)
            created->parse({declaration.defaultValue, declaration.declaredType, getScene()});
    }
    valuesManager_->clearUnusedValues();
}

std::vector<std::string> ScriptComponent::getUnsetRefInputNames() const {
    std::vector<std::string> names;
    // Expired covers inputs that were never linked as well as those whose object has since been
    // destroyed.
    for (const auto& [name, record] : references_)
        if (record.object.expired())
            names.push_back(name);
    return names;
}

// Runs from onDestroy and may do so while runEvents is on the stack, which is why that method
// holds its own pointers to events. It leaves valuesManager_ null, hence the null checks in write,
// copy and onAwake. orderedEvents_ must be emptied together with scriptEvents_, whose entries own
// the events it points to. The includes are kept.
void ScriptComponent::cleanReferences() {
    valuesManager_.reset();
    scriptContext_.reset();
    scriptInterface_.reset();
    createdEvents_.clear();
    references_.clear();
    inputNames_.clear();
    scriptEvents_.clear();
    orderedEvents_.clear();
}

void ScriptComponent::removeInclude(const std::shared_ptr<Primitives::ScriptAsset>& asset) {
    // Removes the first match; if the asset was included twice, the second entry stays.
    auto found = std::find(includes_.begin(), includes_.end(), asset);
    if (found != includes_.end())
        includes_.erase(found);
}

// ---- scene file ----

void ScriptComponent::read(Serialization::IDeserializationContext* context) {
    // Sections absent from the record leave the matching members as they are, since each is read
    // behind a presence check. The values manager gets the scene before it reads its own content.
    if (valuesManager_)
        valuesManager_->setScene(getScene());
    Component::read(context);
    if (getScene() && servicesOf(getScene())->getLensLifecycleMode() == LensLifecycleMode::Legacy) {
        uint32_t priority = context->readUInt32(Keys::PRIORITY, NO_PRIORITY);
        if (priority != NO_PRIORITY)
            setInScenePriority(priority);
    }
    if (context->hasValue(Keys::VALUES_MANAGER)) {
        context->begin(Keys::VALUES_MANAGER);
        valuesManager_->read(context);
        context->end();
    }
    if (context->hasValue(Keys::INCLUDES)) {
        context->begin(Keys::INCLUDES);
        const int32_t count = context->getCount();
        includes_.clear();
        // Clamping at 0 keeps a negative count from turning into a huge size; the loop then does
        // not run either.
        includes_.reserve(static_cast<std::size_t>(std::max(count, 0)));
        for (int32_t i = 0; i < count; ++i) {
            context->begin(i);
            context->readGenericReference(Keys::SCRIPT, [this](std::shared_ptr<Serialization::SerializableWithUID> o) {
                // An object of another type is stored as null, so code that walks the includes has
                // to test for that. Entries are appended as their references resolve, so that
                // order becomes the include order.
                includes_.push_back(std::dynamic_pointer_cast<Primitives::ScriptAsset>(o));
            });
            context->end();
        }
        context->end();
    }
    if (context->hasValue(Keys::SCRIPT_OBJECTS)) {
        context->begin(Keys::SCRIPT_OBJECTS);
        inputNames_.clear();
        references_.clear();
        const int32_t count = context->getCount();
        for (int32_t i = 0; i < count; ++i) {
            context->begin(i);
            std::string name = context->readString(Keys::NAME);
            std::string typeName = context->readString(Keys::TYPE_NAME, std::string());
            // Name and type are captured by value so that the callback does not depend on the
            // loop's locals, whenever the reference is resolved. The input becomes known when the
            // callback runs, not before.
            context->readGenericReference(
                Keys::SCRIPT_OBJECT,
                [this, name, typeName](std::shared_ptr<Serialization::SerializableWithUID> object) {
                    references_[name] =
                        referenceTo(std::string(ScriptTokenizer::resolveInputTypeName(typeName)), object);
                    inputNames_.push_back(name);
                });
            context->end();
        }
        context->end();
    }
    if (context->hasValue(Keys::EVENTS)) {
        // The manager is required just for records that have events; others load without one.
        auto* manager = getScene() ? servicesOf(getScene())->getEventManager() : nullptr;
        if (!manager)
            throw Exception("EventManager is null");
        context->begin(Keys::EVENTS);
        const int32_t count = context->getCount();
        // The list gets its full size first, so that a script reference can be stored by index
        // whenever it resolves. The callback checks the index again because the list may have
        // shrunk by then.
        scriptEvents_.assign(static_cast<std::size_t>(std::max(count, 0)), ScriptEventEntry{});
        for (int32_t i = 0; i < count; ++i) {
            const auto index = static_cast<std::size_t>(i);
            context->begin(i);
            context->begin(Keys::EVENT);
            std::string type = context->readString(Keys::EVENT_TYPE);
            BV::uid id = context->hasValue(Keys::UID) ? context->readUid(Keys::UID) : BV::uid();
            auto event = manager->createEvent(type, id);
            // The event is tied to this component before it reads its state, and registered after
            // that, so that the manager is not handed a half-read event.
            event->init(this);
            event->read(context);
            context->end();
            event->registerInManager();
            scriptEvents_[index].event = event;
            context->readGenericReference(
                Keys::SCRIPT, [this, index](std::shared_ptr<Serialization::SerializableWithUID> o) {
                    if (index < scriptEvents_.size())
                        scriptEvents_[index].script = std::dynamic_pointer_cast<Primitives::ScriptAsset>(o);
                });
            context->end();
        }
        context->end();
    }
}

void ScriptComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->begin(Keys::VALUES_MANAGER);
    if (valuesManager_)
        valuesManager_->write(context);
    context->end();
    context->begin(Keys::INCLUDES);
    for (const auto& include : includes_) {
        context->begin();
        context->writeReferenceGeneric(Keys::SCRIPT, std::shared_ptr<Serialization::SerializableWithUID>(include),
                                       Primitives::ScriptAsset::typeNameString);
        context->end();
    }
    context->end();
    context->begin(Keys::SCRIPT_OBJECTS);
    // Walks inputNames_ rather than the map to keep the inputs in their listed order, not the
    // alphabetical one. Names without a record are skipped.
    for (const auto& name : inputNames_) {
        auto found = references_.find(name);
        if (found == references_.end())
            continue;
        context->begin();
        context->writeString(Keys::NAME, name);
        context->writeString(Keys::TYPE_NAME, found->second.typeName);
        // An input whose object is gone is still written, with its name, its type and a null
        // reference, so the declaration survives the round trip.
        context->writeReferenceGeneric(Keys::SCRIPT_OBJECT, found->second.object.lock(), "");
        context->end();
    }
    context->end();
    context->begin(Keys::EVENTS);
    for (const auto& entry : scriptEvents_) {
        context->begin();
        context->begin(Keys::EVENT);
        if (entry.event) {
            context->writeString(Keys::EVENT_TYPE, entry.event->getTypeName());
            entry.event->write(context);
        }
        context->end();
        context->writeReferenceGeneric(Keys::SCRIPT, std::shared_ptr<Serialization::SerializableWithUID>(entry.script),
                                       Primitives::ScriptAsset::typeNameString);
        context->end();
    }
    context->end();
    context->writeBool(Keys::WRAP_SOURCES, true);
}

Component* ScriptComponent::copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const {
    // The clone gets the configuration but no running state: the script context, the interface
    // table, the started flag and the events created at run time are not carried over. It has to
    // go through onAwake and onStart itself.
    auto* clone = new ScriptComponent(copyUid(context));
    registerCopy(newOwner, clone);
    clone->inputNames_ = inputNames_;
    // When the source has already been cleaned up, the clone keeps the empty manager its
    // constructor made.
    if (valuesManager_)
        clone->valuesManager_ = valuesManager_->copy(context);
    for (const auto& [name, record] : references_) {
        ReferencedObject& copied = clone->references_[name];
        // The type name goes with the record, so a copy writes the same inputs back.
        copied.typeName = record.typeName;
        copyReferenceValue(context, record.object.lock(), copied.object);
        copyReferenceValue(context, record.strongObject, copied.strongObject);
    }
    // Sized once before the loop, so the slots handed to copyReferenceValue are not moved by a
    // growing vector. The includes below are treated alike.
    clone->scriptEvents_.resize(scriptEvents_.size());
    for (std::size_t i = 0; i < scriptEvents_.size(); ++i) {
        const auto& source = scriptEvents_[i];
        if (source.event) {
            std::shared_ptr<Events::SceneEvent> event(source.event->copy(newOwner, context));
            // A copied event belongs to the copy: it follows the copy's scene object and
            // hears the lens turning on and off like the events of its source.
            if (event) {
                event->init(clone);
                event->registerInManager();
            }
            clone->scriptEvents_[i].event = std::move(event);
        }
        copyReferenceValue(context, source.script, clone->scriptEvents_[i].script);
    }
    clone->includes_.resize(includes_.size());
    for (std::size_t i = 0; i < includes_.size(); ++i)
        copyReferenceValue(context, includes_[i], clone->includes_[i]);
    return clone;
}

// ---- lifecycle ----

void ScriptComponent::onAwake() {
    Scene* scene = getScene();
    BV::ScriptManager* scripts = scene ? servicesOf(scene)->getScriptManager() : nullptr;
    if (scripts)
        scripts->setCurrentStorage();
    if (scene && servicesOf(scene)->getLensLifecycleMode() == LensLifecycleMode::Legacy)
        setBaseUpdatePriority(-1000);
    if (valuesManager_)
        valuesManager_->setScene(scene);
    // This table is what scripts reach as "api". It is made here and cannot be replaced, as
    // setInterface throws, so scripts publish by adding properties to it.
    if (scripts)
        scriptInterface_ = std::shared_ptr<JsRef>(scripts->getEngine()->initJSTable("__tmp_name").release());
    if (scene)
        getSceneEntity()->registerInScene<ScriptComponent>(scene, this);
}

// Sets one property on the script context and leaves the Duktape stack as it was: the context goes
// on, then the value, duk_put_prop_string takes the value off and stores it in the object at -2,
// and the final pop removes the context. Weak objects are not kept alive by the script's handle.
// scriptContext_ must exist.
void ScriptComponent::setContextProperty(const std::string& name, const std::shared_ptr<ScriptObject>& object,
                                         bool weak) {
    duk_context* ctx = scriptContext_->context();
    scriptContext_->push();
    if (weak)
        dukglue::detail::Pusher<std::weak_ptr<ScriptObject>>::push(ctx, object);
    else
        dukglue::detail::Pusher<std::shared_ptr<ScriptObject>>::push(ctx, object);
    duk_put_prop_string(ctx, -2, name.c_str());
    duk_pop(ctx);
}

// Publishes everything the scripts can name, once, during onStart; links changed later do not
// reach the context through here. The order matters for names that clash, since a later property
// replaces an earlier one: static inputs of the event scripts, then those of the includes, then
// the component's own inputs, then the events.
void ScriptComponent::fillContext() {
    auto self = std::static_pointer_cast<ScriptComponent>(shared_from_this());
    SceneObject* owner = getOwner();
    if (!owner)
        throw std::bad_weak_ptr();
    setContextProperty("script", self, true);
    setContextProperty("sceneObject", std::static_pointer_cast<SceneObject>(owner->shared_from_this()), true);
    auto staticInputsOf = [this](const std::shared_ptr<Primitives::ScriptAsset>& asset) {
        if (!asset)
            return;
        for (const auto& [name, input] : asset->getStaticInputs())
            if (auto object = input.object.lock())
                setContextProperty(name, object, true);
    };
    for (const auto& entry : scriptEvents_)
        if (entry.script)
            staticInputsOf(entry.script);
    for (const auto& include : includes_)
        staticInputsOf(include);
    JavaScriptEngine* engine = servicesOf(getScene())->getScriptManager()->getEngine().get();
    for (const auto& [name, record] : references_) {
        auto object = record.object.lock();
        // An unset input gets no property here, so the script does not find one under that name
        // unless an earlier step has set it.
        if (!object)
            continue;
        // Values place themselves in the table, while other objects are published as weak handles.
        if (auto* value = dynamic_cast<ScriptValue*>(object.get()))
            value->addToTable(name, scriptContext_.get(), engine);
        else
            setContextProperty(name, object, true);
    }
    // Events are handed over as shared pointers, unlike the objects above. The name for index i
    // has to match the "script." path under which onStart runs the script of the same entry.
    for (std::size_t i = 0; i < scriptEvents_.size(); ++i)
        setContextProperty(getEventName(i), scriptEvents_[i].event, false);
}

// Runs one script of the start sequence. In debug mode a failure is logged and the sequence goes
// on with the next script. Otherwise the component is disabled and the exception leaves onStart,
// so the remaining scripts do not run; started_ is already set, so they are not tried again.
template <typename Step>
void ScriptComponent::guardStartStep(Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        if (getScene() && servicesOf(getScene())->isDebugMode()) {
            logScriptException("Script Exception: %s", e);
            return;
        }
        setEnabled(false);
        throw;
    }
}

void ScriptComponent::onStart() {
    if (started_)
        return;
    // Set before any work, so that a nested or later call returns at once. Legacy mode depends on
    // this, because onTurnOn also calls onStart.
    started_ = true;
    Scene* scene = getScene();
    BV::ScriptManager* scripts = scene ? servicesOf(scene)->getScriptManager() : nullptr;
    if (!scripts)
        return;
    duk_context* ctx = scripts->getEngine()->getContext();
    // JsRef is constructed on the same Duktape context right after this push, so nothing may touch
    // the stack in between. The component is pushed weakly, so its own script context does not
    // keep it alive.
    dukglue::detail::Pusher<std::weak_ptr<ScriptComponent>>::push(
        ctx, std::static_pointer_cast<ScriptComponent>(shared_from_this()));
    scriptContext_ = std::make_unique<JsRef>(ctx);
    fillContext();

    auto nameOf = [](const Primitives::ScriptAsset& asset, const Primitives::Script& script) {
        return asset.getPublicName().empty() ? script.getName() : asset.getPublicName();
    };
    for (std::size_t i = 0; i < includes_.size(); ++i) {
        // Copied out of the list, and walked by index, because the script about to run may change
        // includes_. The copy keeps the asset alive until its run ends. The entry in the next loop
        // is copied for the same reason.
        auto include = includes_[i];
        if (!include)
            continue;
        guardStartStep([&] {
            Primitives::Script* script = include->acquire().second;
            if (script && script->getType() == ScriptType::JavaScript)
                scripts->runJSInAClosure(script->getText(), nameOf(*include, *script), scriptContext_.get());
        });
    }
    orderedEvents_.reserve(scriptEvents_.size());
    for (std::size_t i = 0; i < scriptEvents_.size(); ++i) {
        auto entry = scriptEvents_[i];
        if (!entry.script)
            continue;
        // Added before the script runs, so the event takes part in later passes even if its script
        // fails in debug mode. An entry without a script is skipped altogether, and its event does
        // not join the pass.
        if (entry.event)
            orderedEvents_.push_back(entry.event.get());
        guardStartStep([&] {
            Primitives::Script* script = entry.script->acquire().second;
            if (script && script->getType() == ScriptType::JavaScript)
                scripts->runJSOnEvent("script." + getEventName(i), script->getText(), nameOf(*entry.script, *script),
                                      scriptContext_.get());
        });
    }
    // Highest priority first, with ties kept in list order: priorities 0, 5, 0 give the second
    // event, then the first, then the third.
    std::stable_sort(orderedEvents_.begin(), orderedEvents_.end(),
                     [](Events::SceneEvent* a, Events::SceneEvent* b) { return a->getPriority() > b->getPriority(); });
}

namespace {
// One event's update inside its profiling markers: a GL debug group, a GPU timing pair
// and a CPU scope, named after the component and the event while detailed profiling is
// on. They close in the reverse order, also when the update throws.
void updateWithMarkers(Events::SceneEvent& event, const std::string& componentName) {
    const bool cpu = ProfilingFilter::NativeCPU->isEnabled();
    const bool gpu = ProfilingFilter::DetailedGPU->isEnabled();
    // The text is built just when a profiler wants it, since this runs for each event of a pass.
    // It is declared before the scopes that take its characters, so it is destroyed after them.
    const std::string name =
        cpu || gpu ? "ScriptComponent::runEvents " + componentName + " event: " + std::string(event.getTypeName())
                   : std::string();
    struct GroupMarker {
        explicit GroupMarker(const std::string& text) { BVGLMarkers::pushMarker(text); }
        ~GroupMarker() { BVGLMarkers::popMarker(); }
    } group(name);
    GPUMarkerScope gpuScope(gpu, name.c_str());
    ProfilingMarkerScope scope(cpu, name.c_str(), name.size());
    scope.begin();
    event.update();
}
}  // namespace

// Updates the events whose mask shares a bit with bits, the attached ones first. An exception is
// logged in debug mode; otherwise the component disables itself and passes the exception on.
// Callbacks may create or remove events or destroy this component, so its state is checked again
// before each event.
void ScriptComponent::runEvents(uint8_t bits) {
    if (isDestroyed() || !started_)
        return;
    Profiling::SceneStatisticsProcessor* statistics =
        getScene() ? &servicesOf(getScene())->getStatisticsProcessor() : nullptr;
    // Taken by value together with the statistics pointer: the guard below refers to this local,
    // so the closing call does not need the component, which a callback may have destroyed.
    const BV::uid id = getUid();
    if (statistics)
        statistics->beginScriptUpdate(id);
    // Ends the measurement on all ways out, including the return and the rethrow in the catch
    // block.
    struct EndStatistics {
        Profiling::SceneStatisticsProcessor* statistics;
        const BV::uid& id;
        ~EndStatistics() {
            if (statistics)
                statistics->endScriptUpdate(id);
        }
    } endStatistics{statistics, id};
    // Closed before the statistics hear that the script work ended.
    ProfilingMarkerScope updateScope(
        ProfilingFilter::ProductionPerformanceCPU->isEnabled() || ProfilingFilter::RegressionMonitoring->isEnabled(),
        "ScriptUpdate");
    updateScope.begin();
    try {
        // Both walks hold what they update: a callback may destroy this component (its
        // tables are emptied) or drop an event while it runs.
        std::vector<std::shared_ptr<Events::SceneEvent>> ordered;
        ordered.reserve(orderedEvents_.size());
        for (Events::SceneEvent* event : orderedEvents_)
            ordered.push_back(std::static_pointer_cast<Events::SceneEvent>(event->shared_from_this()));
        // A snapshot, so an event created during this pass waits for the next one, and an event
        // removed during it may still be updated once.
        const std::vector<std::shared_ptr<Events::SceneEvent>> passEvents = createdEvents_;
        for (const auto& event : ordered) {
            if (isDestroyed())
                break;
            if (event->getSpecialTypeMask() & bits)
                updateWithMarkers(*event, getName());
        }
        for (const auto& event : passEvents) {
            if (isDestroyed())
                break;
            if (event->getSpecialTypeMask() & bits)
                updateWithMarkers(*event, getName());
        }
        // An error the engine has kept back surfaces here, after both walks, and takes the same
        // path as an exception thrown by an update. The scene is fetched again because a callback
        // may have changed it.
        if (auto* scripts = getScene() ? servicesOf(getScene())->getScriptManager() : nullptr)
            scripts->getEngine()->rethrowException();
    } catch (const std::exception& e) {
        // A destroyed component is not touched any more: its error is logged even outside debug
        // mode, instead of disabling it and throwing.
        if (isDestroyed() || (getScene() && servicesOf(getScene())->isDebugMode())) {
            logScriptException("Script Exception: %s\n", e);
            return;
        }
        setEnabled(false);
        throw;
    }
}

void ScriptComponent::onUpdate() {
    // Turn-on events run at the first update after turning on, ahead of the update events of that
    // frame. The flag is set first, so a handler that throws is not repeated on the next frame.
    if (!turnOnEventsRun_) {
        turnOnEventsRun_ = true;
        runEvents(Events::SpecialTypeMask::TURN_ON);
    }
    runEvents(Events::SpecialTypeMask::UPDATE);
}

void ScriptComponent::onLateUpdate() { runEvents(Events::SpecialTypeMask::LATE_UPDATE); }

void ScriptComponent::onTurnOn() {
    // Legacy mode starts the scripts as soon as the lens turns on; a later onStart call then finds
    // started_ set and returns.
    if (getScene() && servicesOf(getScene())->getLensLifecycleMode() == LensLifecycleMode::Legacy)
        onStart();
}

void ScriptComponent::onTurnOff() {
    // Cleared so that the next onUpdate runs the turn-on events again.
    turnOnEventsRun_ = false;
    runEvents(Events::SpecialTypeMask::TURN_OFF);
}

void ScriptComponent::onEnabled() {
    // Walks a copy because a handler may create or remove events, which would invalidate iterators
    // into createdEvents_.
    for (const auto& event : std::vector<std::shared_ptr<Events::SceneEvent>>(createdEvents_))
        event->onOwnerEnabled();
    runEvents(Events::SpecialTypeMask::COMPONENT_ENABLED);
}

void ScriptComponent::onDisabled() { runEvents(Events::SpecialTypeMask::COMPONENT_DISABLED); }

void ScriptComponent::onTimeStart() { runEvents(Events::SpecialTypeMask::ON_TIME_START); }

void ScriptComponent::onDestroy() { cleanReferences(); }

// ---- events ----

std::shared_ptr<Events::SceneEvent> ScriptComponent::createEvent(const std::string& typeName) {
    auto* manager = getScene() ? servicesOf(getScene())->getEventManager() : nullptr;
    if (!manager)
        throw Exception("EventManager is null");
    auto event = manager->createEvent(typeName, BV::uid());
    event->init(this);
    // Run-time events go into their own list, not into orderedEvents_, so they run after the
    // attached ones whatever their priority. write does not save them.
    createdEvents_.push_back(event);
    event->registerInManager();
    return event;
}

void ScriptComponent::removeEvent(const std::shared_ptr<Events::SceneEvent>& event) {
    // Looks among the run-time events; one attached to a script is not found here and needs
    // removeScriptEvent.
    auto found = std::find(createdEvents_.begin(), createdEvents_.end(), event);
    if (found != createdEvents_.end())
        createdEvents_.erase(found);
}

// The event must not be null. orderedEvents_ is filled in onStart, so an entry has to be added
// before then to take part in the priority-ordered pass.
void ScriptComponent::addScriptEvent(std::shared_ptr<Primitives::ScriptAsset> script,
                                     std::shared_ptr<Events::SceneEvent> event) {
    event->registerInManager();
    scriptEvents_.push_back({std::move(script), std::move(event)});
}

void ScriptComponent::removeScriptEvent(const std::shared_ptr<Events::SceneEvent>& event) {
    auto found = std::find_if(scriptEvents_.begin(), scriptEvents_.end(),
                              [&](const ScriptEventEntry& entry) { return entry.event == event; });
    if (found == scriptEvents_.end())
        return;
    event->unRegister();
    // The pass order holds plain pointers: none may outlive the entry that owns the event.
    std::erase(orderedEvents_, event.get());
    // Erased last, because the caller's reference may be the entry's own pointer, which the two
    // steps above still use.
    scriptEvents_.erase(found);
}

void ScriptComponent::setInterface(std::shared_ptr<JsRef>) { throw Exception("can't set interface"); }

std::vector<std::shared_ptr<Events::SceneEvent>> ScriptComponent::getReferencedEvents() const {
    std::vector<std::shared_ptr<Events::SceneEvent>> events;
    events.reserve(scriptEvents_.size());
    // Entries without an event yield null, so positions in the result match those in
    // scriptEvents_.
    for (const auto& entry : scriptEvents_)
        events.push_back(entry.event);
    return events;
}

void ScriptComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using C = ScriptComponent;
    binder.beginClass<C, Component>("ScriptComponent", PUBLIC);
    binder.addExternalMethod(
        "createEvent", [](C& c, std::string type) { return c.createEvent(type); }, PUBLIC);
    binder.addExternalMethod(
        "removeEvent", [](C& c, std::shared_ptr<Events::SceneEvent> event) { c.removeEvent(event); }, PUBLIC);
    binder.addExternalMethod(
        "getReferencedEvents", [](C& c) { return c.getReferencedEvents(); }, INTERNAL);
    // Reading gives the table made in onAwake, which scripts may fill; assigning to the property
    // throws.
    binder.addProperty(
        "api", [](C& c) { return c.getInterface(); },
        [](C& c, std::shared_ptr<JsRef> api) { c.setInterface(std::move(api)); }, PUBLIC);
    binder.endClass();
}

// Links an object to an input that is already known and returns false for other names. The type
// name is stored as given, whereas read resolves it first, so pass the resolved name: parseScripts
// compares it with the resolved declaration and drops the object when they differ.
bool ScriptComponent::setReferencedObject(const std::string& name, const std::string& typeName,
                                          const std::shared_ptr<Serialization::SerializableWithUID>& object) {
    if (std::find(inputNames_.begin(), inputNames_.end(), name) == inputNames_.end())
        return false;
    references_[name] = referenceTo(typeName, object);
    return true;
}

}  // namespace BV::Diorel::Components
