/*
 * Wraps script functions so that services can call them later or at once. postToScript() queues a
 * callable on the function's scene, and that callable ends in callScriptNow(), which pushes the
 * arguments, makes the protected call and lets a reader see the result.
 */
#include "Src/Diorel/Core/Events/ScriptReplies.h"

#include <duktape.h>

#include <variant>

#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"

namespace BV::Diorel::Events {

namespace {
// Null for no function, a native target or an empty reference. The pointer leads into the
// callback's own variant, so it is valid only while the function is held.
const std::shared_ptr<JsRef>* scriptTarget(const ScriptFunction& function) {
    if (!function || !function->getCallback())
        return nullptr;
    const auto* target = std::get_if<std::shared_ptr<JsRef>>(&function->getCallback()->target);
    return target && *target ? target : nullptr;
}
}  // namespace

ScriptFunction holdScriptFunction(const std::shared_ptr<Scripting::ScriptCallback>& function) {
    if (!function || !function->function)
        return nullptr;
    auto callback = std::make_shared<Events::EventCallback>();
    callback->target = function->function;
    return std::make_shared<Events::JSStateCallbackBase>(callback, function->scene);
}

std::shared_ptr<JsRef> scriptFunctionOf(const ScriptFunction& callback) {
    if (!callback || !callback->getCallback())
        return nullptr;
    const auto* function = std::get_if<std::shared_ptr<JsRef>>(&callback->getCallback()->target);
    return function ? *function : nullptr;
}

void postToScript(const ScriptFunction& function, PushArguments push) {
    const auto* target = scriptTarget(function);
    if (!target || !(*target)->isLive())
        throw std::bad_weak_ptr();
    // The lambda shares ownership of the function until the call has run. callScriptNow() checks
    // again that the script state is live, because it may go between queueing and running.
    function->addCallback([function, push = std::move(push)]() mutable { callScriptNow(function, push); });
}

void callScriptNow(const ScriptFunction& function, PushArguments& push) {
    ReadResult ignore = [](duk_hthread*) {};
    callScriptNow(function, push, ignore);
}

bool callScriptNow(const ScriptFunction& function, PushArguments& push, ReadResult& read) {
    const auto* ref = scriptTarget(function);
    if (!ref || !(*ref)->isLive())
        return false;
    duk_context* ctx = (*ref)->context();
    (*ref)->push();
    // The count must equal the number of values pushed, since the protected call takes that many
    // off the stack as arguments.
    const int count = push(ctx);
    if (duk_pcall(ctx, count) != DUK_EXEC_SUCCESS)
        JSErrorHandler::logAndThrowError(ctx);
    // The result stays on the stack however the reader leaves.
    struct Pop {
        duk_context* ctx;
        ~Pop() { duk_pop(ctx); }
    } pop{ctx};
    read(ctx);
    return true;
}

}  // namespace BV::Diorel::Events
