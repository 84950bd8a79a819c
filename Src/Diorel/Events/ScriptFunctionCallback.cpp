/*
 * Wraps a script function in a callback bound to its scene and takes it out again; null in gives
 * null out.
 */
#include "Src/Diorel/Events/ScriptFunctionCallback.h"

#include <variant>

#include "Src/Diorel/Events/SceneEvent.h"

namespace BV::Diorel::Events {

std::shared_ptr<JSStateCallbackBase> holdScriptFunction(const std::shared_ptr<Scripting::ScriptCallback>& function) {
    if (!function)
        return nullptr;
    auto callback = std::make_shared<EventCallback>();
    callback->target = function->function;
    return std::make_shared<JSStateCallbackBase>(callback, function->scene);
}

std::shared_ptr<JsRef> scriptFunctionOf(const std::shared_ptr<JSStateCallbackBase>& callback) {
    if (!callback || !callback->getCallback())
        return nullptr;
    // Given a pointer, get_if answers null instead of throwing when the target holds another kind
    // of callback.
    const auto* function = std::get_if<std::shared_ptr<JsRef>>(&callback->getCallback()->target);
    return function ? *function : nullptr;
}

}  // namespace BV::Diorel::Events
