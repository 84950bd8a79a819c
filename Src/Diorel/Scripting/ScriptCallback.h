#pragma once
// A script function handed to a bound member as a callback, with the scene
// whose script engine made it. Bind members that take one with
// ScriptCallbackReader.h included: the parameter accepts only functions.
#include <memory>

#include "Src/Diorel/Scripting/Duk/JsRef.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Scripting {

struct ScriptCallback {
    std::shared_ptr<JsRef> function;
    Scene* scene = nullptr;
};

}  // namespace BV::Diorel::Scripting
