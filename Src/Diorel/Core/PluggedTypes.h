#pragma once
// Scene types, script classes and scene systems whose classes live in
// libraries above the scene. Such a library plugs them in from its initialiser, in the start-up
// of every program linking it (Src/Common/Base/ProgramStartUp.h); type factories and script engines made
// afterwards take them as they take the built-in ones. A plugged name must already be
// listed (the factory's type names, the binding table's classes in
// their order): plugging fills the entry that a stand-in held until then. The scene's own
// tables come the same way, whole, from the composition root above the core
// (Src/Diorel/BuiltIns).

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/SceneSystemMap.h"
#include "Src/Diorel/Core/Serialization/Factory.h"

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel {
class ISceneSystem;

class Scene;

using ScriptBinder = void (*)(Scripting::Binder&);
// For classes whose script objects are made for the scene being bound.
using SceneScriptBinder = void (*)(Scripting::Binder&, Scene*);

using SceneSystemMaker = std::function<std::shared_ptr<ISceneSystem>(Scene&)>;

struct SceneSystemEntry {
    std::string_view name;
    SceneSystemMaker make;
};

// A null binder marks a class whose binding only a plugged one supplies.
struct ScriptBindingEntry {
    std::string_view className;
    ScriptBinder bind;
};

// The built-in tables: the activators of the scene types (the factory takes the first of
// two entries of one name), the systems in the order the scene builds them and the script
// classes in binding order (the common and maths functions first). Until installed, each
// is empty.
struct BuiltInTables {
    std::vector<Serialization::ActivatorEntry> (*activators)();
    const std::vector<SceneSystemEntry>& (*sceneSystems)();
    const std::vector<ScriptBindingEntry>& (*scriptBindings)();
};

// Static registration only: none is locked.
void registerActivator(std::string_view typeName, Serialization::Activator activator, int32_t visibility);
// Under T's type name, at the level T declares.
template <typename T>
void registerActivator(Serialization::Activator activator) {
    registerActivator(T::typeNameString, std::move(activator), T::getVisibility());
}
void registerScriptBinding(std::string_view className, ScriptBinder bind);
void registerScriptBinding(std::string_view className, SceneScriptBinder bind);
// Takes the place of the scene system table's entry of that name in scenes made afterwards.
void registerSceneSystem(std::string_view systemName, SceneSystemMaker make);

// Lets scenes find their systems by a type of this library, as the composition root's
// bindings do for the built-in ones.
void registerSceneSystemBinding(SceneSystemBinding binding);

// Entries plugged one by one take the place of the tables' entries of their names.
void registerBuiltInTables(const BuiltInTables& tables);

const BuiltInTables& builtInTables();

const std::vector<Serialization::ActivatorEntry>& pluggedActivators();
// The binder plugged for the class; null when none is.
ScriptBinder pluggedScriptBinding(std::string_view className);
// The scene-taking binder plugged for the class; null when none is.
SceneScriptBinder pluggedSceneScriptBinding(std::string_view className);
// The maker plugged for the system; null when none is.
const SceneSystemMaker* pluggedSceneSystem(std::string_view systemName);

const std::vector<SceneSystemBinding>& pluggedSceneSystemBindings();

}  // namespace BV::Diorel
