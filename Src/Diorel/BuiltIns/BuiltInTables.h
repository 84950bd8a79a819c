#pragma once
// The scene's own tables, over the classes of every folder above the scene core. The
// registration (BuiltInRegistration.cpp) hands them to the core through PluggedTypes.h.

#include <vector>

#include "Src/Diorel/Core/PluggedTypes.h"

namespace BV::Diorel {
class ISceneRuntime;
// What the scene core needs of the classes above it (BuiltInSceneRuntime.cpp).
const ISceneRuntime& builtInSceneRuntime();
// The script class of the global object `scene` (ScriptSceneBinding.cpp).
void bindScriptScene(Scripting::Binder& binder);

// Activators of the classes built so far; a subsystem adds its entries when its classes exist.
std::vector<Serialization::ActivatorEntry> builtInActivators();

// The systems in the order the scene builds them.
const std::vector<SceneSystemEntry>& sceneSystemTable();
// Script classes the scene binds, in binding order (the common and maths functions
// first); a null binder function marks a class that a library above the composition root
// binds when it is linked.
const std::vector<ScriptBindingEntry>& scriptBindingTable();
}  // namespace BV::Diorel
