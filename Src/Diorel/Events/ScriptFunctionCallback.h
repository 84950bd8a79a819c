#pragma once
// Script properties that hold a callback without arguments: the function a script assigns
// becomes a callback queued on its scene's event manager, and reads give the function back.

#include <memory>

#include "Src/Diorel/Events/JSStateCallback.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"

namespace BV::Diorel::Events {

std::shared_ptr<JSStateCallbackBase> holdScriptFunction(const std::shared_ptr<Scripting::ScriptCallback>& function);
// Null for an unset callback or one that does not wrap a script function.
std::shared_ptr<JsRef> scriptFunctionOf(const std::shared_ptr<JSStateCallbackBase>& callback);

}  // namespace BV::Diorel::Events
