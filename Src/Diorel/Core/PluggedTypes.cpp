/*
 * Holds the registries through which libraries add their own types, script bindings and scene
 * systems, next to the replaceable tables of built-in ones. Registration appends to process-wide
 * lists, and lookups search them from the front, so the first entry of a name wins. Nothing here
 * takes a lock, so registering must not overlap with reading on another thread.
 */
#include "Src/Diorel/Core/PluggedTypes.h"

#include <algorithm>
#include <utility>

namespace BV::Diorel {

namespace {
// One of the two binders is set, depending on which overload registered the class. The name is a
// view, so its characters must outlive the list; a string literal does.
struct PluggedBinding {
    std::string_view className;
    ScriptBinder bind = nullptr;
    SceneScriptBinder bindWithScene = nullptr;
};

// Function-local: filled by the libraries' initialisers, read by whatever runs after them.
std::vector<Serialization::ActivatorEntry>& activators() {
    static std::vector<Serialization::ActivatorEntry> entries;
    return entries;
}

std::vector<PluggedBinding>& bindings() {
    static std::vector<PluggedBinding> entries;
    return entries;
}

struct PluggedSystem {
    std::string_view name;
    SceneSystemMaker make;
};

std::vector<PluggedSystem>& systems() {
    static std::vector<PluggedSystem> entries;
    return entries;
}

std::vector<SceneSystemBinding>& systemBindings() {
    static std::vector<SceneSystemBinding> entries;
    return entries;
}

std::vector<Serialization::ActivatorEntry> noActivators() { return {}; }

// Returned by reference, so the empty list has to be a static object.
const std::vector<SceneSystemEntry>& noSceneSystems() {
    static const std::vector<SceneSystemEntry> NONE;
    return NONE;
}

const std::vector<ScriptBindingEntry>& noScriptBindings() {
    static const std::vector<ScriptBindingEntry> NONE;
    return NONE;
}

BuiltInTables& tables() {
    // Starting with functions that return empty lists keeps all three pointers non-null, so a
    // reader can call them before any table is registered.
    static BuiltInTables installed{&noActivators, &noSceneSystems, &noScriptBindings};
    return installed;
}
}  // namespace

void registerActivator(std::string_view typeName, Serialization::Activator activator, int32_t visibility) {
    activators().push_back({typeName, std::move(activator), visibility});
}

void registerScriptBinding(std::string_view className, ScriptBinder bind) {
    bindings().push_back({className, bind, nullptr});
}

void registerScriptBinding(std::string_view className, SceneScriptBinder bind) {
    bindings().push_back({className, nullptr, bind});
}

void registerSceneSystem(std::string_view systemName, SceneSystemMaker make) {
    systems().push_back({systemName, std::move(make)});
}

void registerSceneSystemBinding(SceneSystemBinding binding) { systemBindings().push_back(binding); }

const std::vector<SceneSystemBinding>& pluggedSceneSystemBindings() { return systemBindings(); }

void registerBuiltInTables(const BuiltInTables& given) {
    auto& installed = tables();
    // A null member keeps what is installed, so a caller can replace one table and leave the
    // others.
    if (given.activators)
        installed.activators = given.activators;
    if (given.sceneSystems)
        installed.sceneSystems = given.sceneSystems;
    if (given.scriptBindings)
        installed.scriptBindings = given.scriptBindings;
}

const BuiltInTables& builtInTables() { return tables(); }

const SceneSystemMaker* pluggedSceneSystem(std::string_view systemName) {
    const auto& entries = systems();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [systemName](const PluggedSystem& entry) { return entry.name == systemName; });
    // The pointer leads into the vector; a later registration may reallocate it and leave the
    // pointer dangling, so use it before more systems are registered.
    return found == entries.end() ? nullptr : &found->make;
}

const std::vector<Serialization::ActivatorEntry>& pluggedActivators() { return activators(); }

namespace {
const PluggedBinding* pluggedBinding(std::string_view className) {
    const auto& entries = bindings();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [className](const PluggedBinding& entry) { return entry.className == className; });
    // Like the system lookup, this points into a growing vector; the two callers below copy the
    // binder out at once.
    return found == entries.end() ? nullptr : &*found;
}
}  // namespace

ScriptBinder pluggedScriptBinding(std::string_view className) {
    const PluggedBinding* found = pluggedBinding(className);
    // Null means either an unknown class or one whose first entry was registered with the
    // scene-taking binder.
    return found ? found->bind : nullptr;
}

SceneScriptBinder pluggedSceneScriptBinding(std::string_view className) {
    const PluggedBinding* found = pluggedBinding(className);
    // The counterpart: null also for a class whose first entry has a plain binder, so a caller
    // that accepts both kinds has to ask both functions.
    return found ? found->bindWithScene : nullptr;
}

}  // namespace BV::Diorel
