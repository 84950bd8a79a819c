#pragma once
// Turns a script function handed to a native member into a native callable that never
// runs script code on the spot: calling it queues the call on the scene's event manager,
// which runs it with the arguments at its next update (or drops it once the scene's
// event manager is gone). Include only where members are bound.

#include <functional>
#include <memory>
#include <tuple>

#include <duktape.h>

#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Scripting/Duk/ExceptionContext.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"

namespace BV::Diorel::Events {

namespace Detail {
// Calls the function with the arguments; a native exception raised inside wins over the
// script error it became.
template <typename... Args>
void callScriptFunction(const JsRef& function, const Args&... args) {
    if (!function.isLive())
        return;
    duk_context* ctx = function.context();
    function.push();
    (dukglue::detail::Pusher<std::decay_t<Args>>::push(ctx, args), ...);
    auto* interrupt = dukglue::ExceptionContext::of(ctx);
    if (duk_pcall(ctx, sizeof...(Args)) != DUK_EXEC_SUCCESS) {
        if (interrupt && interrupt->pendingException) {
            std::exception_ptr pending = interrupt->pendingException;
            interrupt->clearPending();
            duk_pop(ctx);
            std::rethrow_exception(pending);
        }
        JSErrorHandler::logAndThrowError(ctx);
    }
    if (interrupt)
        interrupt->clearPending();
    duk_pop(ctx);
}
}  // namespace Detail

template <typename... Args>
std::function<void(Args...)> queuedScriptCallback(const std::shared_ptr<Scripting::ScriptCallback>& callback,
                                                  Scene* scene) {
    if (!callback || !callback->function)
        return {};
    auto target = std::make_shared<EventCallback>();
    target->target = callback->function;
    auto state = std::make_shared<JSStateCallbackBase>(std::move(target), scene);
    return [state](Args... args) {
        state->addCallback([state, arguments = std::make_tuple(std::move(args)...)]() {
            const auto& target = state->getCallback()->target;
            if (target.index() != 1)
                return;
            const JsRef& function = *std::get<1>(target);
            std::apply([&](const auto&... values) { Detail::callScriptFunction(function, values...); }, arguments);
        });
    };
}

}  // namespace BV::Diorel::Events
