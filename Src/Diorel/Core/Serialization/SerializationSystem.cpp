/*
 * Carries scene data between the host and scripts in both directions. deserializeData hands a
 * string to the one callback set last, script or native, and returns its integer. dataUpdated goes
 * the other way, from a script to the host's callback. A script callback runs on the Duktape
 * stack, which runScriptCallback balances again before it returns a result.
 */
#include "Src/Diorel/Core/Serialization/SerializationSystem.h"

#include <duktape.h>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Duk/ExceptionContext.h"
#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"

namespace BV::Diorel::Serialization {

ISerializationSystem::~ISerializationSystem() = default;

SerializationSystem::SerializationSystem(ExecutionContextSetter executionContextSetter)
    : executionContextSetter_(std::move(executionContextSetter)) {}

bool SerializationSystem::isOfType(std::string_view typeName) const {
    return typeName == "SerializationSystem" || typeName == "ScriptObject";
}

void SerializationSystem::setDeserializeCallback(std::shared_ptr<Scripting::ScriptCallback> callback) {
    deserializeCallback_ = DeserializeCallback::fromScript(Events::holdScriptFunction(callback));
}

void SerializationSystem::setDeserializeCallbackObject(std::shared_ptr<DeserializeCallback> callback) {
    deserializeCallback_ = std::move(callback);
}

void SerializationSystem::setOnDataUpdatedCallback(Common::Callable<void(const std::string&)> callback) {
    onDataUpdated_ = std::move(callback);
}

int SerializationSystem::deserializeData(const std::string& data) {
    if (!deserializeCallback_)
        throw Exception("Deserialize callback has not been set");
    // The local share keeps the callback alive if it replaces itself or calls detach while
    // running.
    const std::shared_ptr<DeserializeCallback> callback = deserializeCallback_;
    // Held to the end of the method, so the execution context covers the script and the native
    // call alike.
    std::unique_ptr<Common::Detail::GuardBase> guard;
    if (executionContextSetter_)
        guard = executionContextSetter_();
    if (const Events::ScriptFunction& script = callback->scriptFunction()) {
        const std::shared_ptr<JsRef> function = Events::scriptFunctionOf(script);
        if (!function)
            throw Exception("Bad variant visited");
        return runScriptCallback(*function, data);
    }
    if (callback->holdsNative())
        return callback->callNow(data);
    throw Exception("Invalid callback type");
}

int SerializationSystem::runScriptCallback(const JsRef& function, const std::string& data) {
    duk_context* ctx = function.context();
    function.push();
    duk_push_lstring(ctx, data.data(), data.size());
    // The call replaces the function and its argument with one value: the result, or the error if
    // it failed.
    if (duk_pcall(ctx, 1) != DUK_EXEC_SUCCESS)
        JSErrorHandler::logAndThrowError(ctx);
    if (!duk_is_number(ctx, -1)) {
        duk_pop(ctx);
        throw JavascriptException("Argument -1: Value is not a number");
    }
    // Duktape cuts off the fraction and clamps to the int range, so 3.9 gives 3; NaN gives 0.
    const int result = static_cast<int>(duk_get_int(ctx, -1));
    // Popped before the check below, so the stack is balanced even when that rethrows.
    duk_pop(ctx);
    // A native exception the callback swallowed still reaches the host.
    if (auto* interrupt = dukglue::ExceptionContext::of(ctx); interrupt != nullptr && interrupt->pendingException) {
        // The exception is kept in a local because the context is cleared before the rethrow;
        // otherwise a later call would raise it again.
        std::exception_ptr pending = interrupt->pendingException;
        interrupt->clearPending();
        std::rethrow_exception(pending);
    }
    return result;
}

void SerializationSystem::dataUpdated(const std::string& data) {
    // Without a host callback the data is dropped with a warning, and the calling script carries
    // on.
    if (!onDataUpdated_) {
        BV_LOG_WARNING("Warning: 'dataUpdated' called but 'onDataUpdatedCallback' not set.");
        return;
    }
    // The callback gets its own copy, so changes to the caller's string during the call do not
    // reach it.
    std::string copy = data;
    onDataUpdated_(copy);
}

// Afterwards deserializeData throws until a callback is set again; the host's onDataUpdated_ stays
// in place.
void SerializationSystem::detach() {
    deserializeCallback_.reset();
    executionContextSetter_ = nullptr;
}

// Scripts get only these two methods; running the callback and setting the host's one are left to
// native code.
void SerializationSystem::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<SerializationSystem, ScriptObject>("SerializationSystem", INTERNAL);
    binder.addMethod("setDeserializeCallback", &SerializationSystem::setDeserializeCallback, INTERNAL);
    binder.addMethod("dataUpdated", &SerializationSystem::dataUpdated, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Serialization
