#include "Src/Diorel/Scripting/Duk/Glue/GlueError.h"

#include <new>

#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Scripting/Duk/ProtectedAccess.h"

namespace dukglue::detail {

void throwArgumentError(const char* format, int argIndex) { throw GlueError(BV::string_format(format, argIndex)); }

void throwArgumentError(const char* format, int argIndex, const char* detail) {
    throw GlueError(BV::string_format(format, argIndex, detail));
}

void pushErrorForCurrentException(duk_context* ctx) {
    std::exception_ptr current = std::current_exception();
    try {
        std::rethrow_exception(current);
    } catch (const GlueError& error) {
        duk_push_error_object(ctx, error.code(), "%s", error.what());
        return;
    } catch (const BV::Duk::ScriptErrorOnStack&) {
        return;  // the script's own error, already on top: rethrown as it is
    } catch (const std::bad_alloc&) {
        // The call failed, the host did not: the lens sees a script error it
        // may catch, and nothing is left pending for its caller to rethrow.
        duk_push_error_object(ctx, DUK_ERR_RANGE_ERROR, "out of native memory");
        return;
    } catch (...) {
    }
    if (auto* interrupt = ExceptionContext::of(ctx))
        interrupt->storeIfNoneIsPending(current);
    const std::string message = BV::ExceptionUtils::getExceptionMessage(current);
    duk_push_error_object(ctx, DUK_ERR_TYPE_ERROR, "%s", message.c_str());
}

}  // namespace dukglue::detail
