#pragma once
// A system the scene only holds and finds, of a class that is no scene system itself (a plain
// record such as the lens's file table, or a script object): the scene's table holds it
// through this, its map enters the held object under its own class (SceneSystemMap.h), and a
// held script object is what scripts see of the system. A holder whose object takes part in a
// step of the scene derives from this and overrides the step.

#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Src/Diorel/Core/ISceneSystem.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {

template <typename T>
class HeldSceneSystem : public ISceneSystem {
public:
    HeldSceneSystem(std::string_view name, std::shared_ptr<T> held) : name_(name), held_(std::move(held)) {
        if constexpr (std::is_base_of_v<ScriptObject, T>)
            script_ = held_.get();
    }
    std::string_view systemName() const override { return name_; }
    ScriptObject* heldScriptObject() const override { return script_; }
    T* get() const { return held_.get(); }

private:
    std::string_view name_;
    std::shared_ptr<T> held_;
    ScriptObject* script_ = nullptr;
};

}  // namespace BV::Diorel
