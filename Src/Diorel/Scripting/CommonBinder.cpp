/*
 * Implements general-purpose script functions as plain Duktape C functions and registers them
 * through a Binder. Each handler runs its body inside guardedCall, checks the argument count first
 * and reports failure by throwing C++ exceptions; returning 1 hands the top of the stack to the
 * script, and returning 0 gives it undefined. The profiling handlers act on one global engine,
 * while the measuring pair shares a table kept per thread.
 */
#include "Src/Diorel/Scripting/CommonBinder.h"

#include <chrono>
#include <climits>
#include <string>
#include <unordered_map>

#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"

namespace BV::Diorel::Scripting::CommonBinder {
namespace {
using namespace dukglue::detail;
using Infrastructure::VisibilityLevel::INTERNAL;
using Infrastructure::VisibilityLevel::PUBLIC;

// Lens text goes to the log as user lines whatever the mask: a lens's author
// reads them in any host.
void logUserLine(const char* text) { BVLogF(true, LogType::USER, "", "", UINT_MAX, "%s\n", text); }

// Converts the argument by calling its own toString from native code, so script may run in the
// middle of this function. Null is answered beforehand because it has no properties to look up.
duk_ret_t print(duk_context* ctx) {
    return guardedCall(ctx, [&]() -> duk_ret_t {
        checkArgumentCount(ctx, 1);
        duk_dup(ctx, 0);
        JsRef value(ctx);
        if (duk_is_null(ctx, 0)) {
            logUserLine("null");
            return 0;
        }
        // undefined has no properties: the engine's own TypeError, nothing pending.
        if (!duk_is_object_coercible(ctx, 0))
            throw GlueError("cannot read property 'toString' of undefined", DUK_ERR_TYPE_ERROR);
        JsRef toString = value.getProperty("toString");
        toString.push();
        value.push();
        // The call takes the function and its this value off the stack and leaves one value,
        // either the result or the error. A protected call is needed so that a script error comes
        // back here instead of jumping past the C++ frames.
        if (duk_pcall_method(ctx, 0) != DUK_EXEC_SUCCESS) {
            auto* interrupt = dukglue::ExceptionContext::of(ctx);
            // A pending native exception is the real cause of the failure, so it is rethrown with
            // its original type and the script error standing for it is dropped.
            if (interrupt != nullptr && interrupt->pendingException) {
                duk_pop(ctx);
                std::rethrow_exception(interrupt->pendingException);
            }
            JSErrorHandler::logAndThrowError(ctx);
        }
        // The script may have caught an error raised by native code and still returned normally.
        // The exception left from that must go, since storeIfNoneIsPending keeps the first one and
        // would ignore a later, genuine one.
        if (auto* interrupt = dukglue::ExceptionContext::of(ctx))
            interrupt->clearPending();
        std::string text;
        try {
            text = ArgReader<std::string>::read(ctx, -1, -1);
        } catch (...) {
            duk_pop(ctx);
            throw;
        }
        duk_pop(ctx);
        logUserLine(text.c_str());
        return 0;
    });
}

// Numbers, strings and booleans are never null here, so isNull(0) is false. An object must wrap a
// native one: a plain {} raises an error instead of giving an answer.
duk_ret_t isNull(duk_context* ctx) {
    return guardedCall(ctx, [&]() -> duk_ret_t {
        checkArgumentCount(ctx, 1);
        bool answer = false;
        if (duk_is_null_or_undefined(ctx, 0)) {
            answer = true;
        } else if (duk_is_object(ctx, 0)) {
            duk_get_prop_string(ctx, 0, HiddenName::OBJ_PTR);
            // Tested separately because duk_get_pointer returns null both for a stored null
            // pointer, which counts as null, and for a value that is no pointer at all, which is
            // an error.
            const bool isPointer = duk_is_pointer(ctx, -1);
            auto* holder = static_cast<NativeHolder*>(duk_get_pointer(ctx, -1));
            duk_pop(ctx);
            if (!isPointer)
                throwArgumentError("Argument %d: Invalid native object.", 0);
            if (holder == nullptr)
                answer = true;
            else if (const auto* strong = holder->strong())
                answer = *strong == nullptr;
            else if (const auto* weak = holder->weak())
                answer = weak->expired();
            else if (const auto* owned = holder->value())
                answer = owned->value == nullptr;
            else
                throw Exception("Bad variant visited");
        }
        duk_push_boolean(ctx, answer ? 1 : 0);
        return 1;
    });
}

// The number is a template argument, so every constant gets its own function and needs no bound
// data: getCoreVersion() returns 134.
template <int VALUE>
duk_ret_t constantNumber(duk_context* ctx) {
    return guardedCall(ctx, [&]() -> duk_ret_t {
        checkArgumentCount(ctx, 0);
        duk_push_int(ctx, VALUE);
        return 1;
    });
}

duk_ret_t startProfilingSession(duk_context* ctx) {
    return guardedCall(ctx, [&]() -> duk_ret_t {
        checkArgumentCount(ctx, 0);
        ProfilingEngine::getGlobal().enableAllFilters();
        return 0;
    });
}

duk_ret_t endProfilingSession(duk_context* ctx) {
    return guardedCall(ctx, [&]() -> duk_ret_t {
        checkArgumentCount(ctx, 0);
        ProfilingEngine& engine = ProfilingEngine::getGlobal();
        // The filters are already off when sync runs.
        engine.disableAllFilters();
        engine.sync();
        return 0;
    });
}

template <bool START>
duk_ret_t profilingScope(duk_context* ctx) {
    return guardedCall(ctx, [&]() -> duk_ret_t {
        checkArgumentCount(ctx, 1);
        const std::string name = ArgReader<std::string>::read(ctx, 0, 0);
        // Read afresh on each call, so the two halves of a scope can carry different flags if a
        // session starts or ends between them.
        const bool enabled = ProfilingFilter::NativeCPU->isEnabled();
        if (START)
            ProfilingEngine::getGlobal().startScope(enabled, name.data(), name.size());
        else
            ProfilingEngine::getGlobal().endScope(enabled, name.data(), name.size());
        return 0;
    });
}

struct Measurement {
    std::int32_t count = 0;
    std::chrono::steady_clock::time_point start{};
};
// One table per thread, keyed by name alone: both halves of a measurement must run on the same
// thread, and scripts there that use the same name share an entry.
std::unordered_map<std::string, Measurement>& measurements() {
    thread_local std::unordered_map<std::string, Measurement> table;
    return table;
}

duk_ret_t beginMeasure(duk_context* ctx) {
    return guardedCall(ctx, [&]() -> duk_ret_t {
        checkArgumentCount(ctx, 1);
        // The right side of an assignment is evaluated first, so the clock is read before the name
        // is fetched and its entry found or created. Beginning a name again simply restarts it.
        measurements()[ArgReader<std::string>::read(ctx, 0, 0)].start = std::chrono::steady_clock::now();
        return 0;
    });
}

duk_ret_t endMeasure(duk_context* ctx) {
    return guardedCall(ctx, [&]() -> duk_ret_t {
        checkArgumentCount(ctx, 1);
        const std::string name = ArgReader<std::string>::read(ctx, 0, 0);
        // A name that was never begun gets a new entry whose start is the clock's epoch, so the
        // result then counts from there.
        Measurement& entry = measurements()[name];
        ++entry.count;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - entry.start);
        // Nanoseconds become milliseconds: 2,500,000 gives 2.5. The count goes back to zero below,
        // so the division here is by 1. The start is kept, and a second endMeasure measures from
        // the same beginning.
        const float value = static_cast<float>(static_cast<double>(elapsed.count()) / 1000000.0 / entry.count);
        if (BV_LOG_IS_ON(LogType::DEBUG))
            BVLogF(true, LogType::DEBUG, __FILE__, __PRETTY_FUNCTION__, __LINE__, "%s time: %.6f\n", name.c_str(),
                   static_cast<double>(value));
        entry.count = 0;
        duk_push_number(ctx, value);
        return 1;
    });
}
}  // namespace

// The functions go into whatever scope is current, so they become globals only when no scope is
// open.
void bindScript(Binder& binder) {
    binder.addFunction("print", &print, PUBLIC);
    binder.addFunction("getCoreVersion", &constantNumber<CORE_VERSION>, PUBLIC);
    binder.addFunction("getDiorelVersion", &constantNumber<DIOREL_VERSION>, INTERNAL);
    binder.addFunction("getFileVersion", &constantNumber<FILE_VERSION>, INTERNAL);
    binder.addFunction("isNull", &isNull, PUBLIC);
    binder.addFunction("startProfilingSession", &startProfilingSession, INTERNAL);
    binder.addFunction("endProfilingSession", &endProfilingSession, INTERNAL);
    binder.addFunction("startProfilingScope", &profilingScope<true>, INTERNAL);
    binder.addFunction("endProfilingScope", &profilingScope<false>, INTERNAL);
    binder.addFunction("beginMeasure", &beginMeasure, INTERNAL);
    binder.addFunction("endMeasure", &endMeasure, INTERNAL);
}

}  // namespace BV::Diorel::Scripting::CommonBinder
