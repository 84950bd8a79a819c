#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"

#include <duktape.h>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Scripting/Duk/ExceptionContext.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/ProtectedAccess.h"

namespace BV {
namespace {
// One argument (the file name), protected, source as a C string, length by strlen.
constexpr duk_uint_t COMPILE_FLAGS = 0x681;
}  // namespace

void JsScriptEvaluator::evalString(const std::string& source, const std::string& fileName, JsRef* self) {
    duk_push_string(context_, fileName.c_str());
    if (duk_compile_raw(context_, source.c_str(), 0, COMPILE_FLAGS) != 0)
        JSErrorHandler::logAndThrowError(context_);
    if (duk_pcall(context_, 0) != DUK_EXEC_SUCCESS)
        JSErrorHandler::logAndThrowError(context_);
    if (self != nullptr) {
        self->push();
        self->push();
        if (duk_pcall(context_, 2) != DUK_EXEC_SUCCESS)
            JSErrorHandler::logAndThrowError(context_);
    }
    duk_pop(context_);
}

std::string JSErrorHandler::logError(duk_context* ctx) {
    std::string text;
    if (duk_get_error_code(ctx, -1) != 0) {
        // A thrown object may bring its own "stack" getter: read it protected
        // and fall back to the error's own text when it throws.
        try {
            Duk::getPropProtected(ctx, -1, "stack");
        } catch (const Duk::ScriptErrorOnStack&) {
            duk_pop(ctx);
            duk_dup_top(ctx);
        }
        text = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
    } else {
        text = duk_safe_to_string(ctx, -1);
    }
    duk_pop(ctx);
    if (BV_LOG_IS_ON(LogType::ERROR))
        BVLogF(false, LogType::ERROR, __FILE__, __PRETTY_FUNCTION__, __LINE__, "%s\n", text.c_str());
    return text;
}

void JSErrorHandler::logAndThrowError(duk_context* ctx) {
    if (auto* interrupt = dukglue::ExceptionContext::of(ctx))
        interrupt->clearPending();
    throw JavascriptException(logError(ctx));
}

}  // namespace BV
