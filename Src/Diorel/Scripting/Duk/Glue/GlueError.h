#pragma once
// Script errors raised by the glue, and the one place where a bound call
// turns C++ failures into script errors. Duktape throws by longjmp, so the
// error is only thrown once every C++ object of the call has been destroyed.
#include <exception>
#include <string>

#include <duktape.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Scripting/Duk/ExceptionContext.h"

namespace dukglue::detail {

// A script error of the glue's own (generic Error unless another code is given).
class GlueError : public std::exception {
public:
    explicit GlueError(std::string message, duk_errcode_t code = DUK_ERR_ERROR)
        : message_(std::move(message)), code_(code) {}
    const char* what() const noexcept override { return message_.c_str(); }
    duk_errcode_t code() const { return code_; }

private:
    std::string message_;
    duk_errcode_t code_;
};

[[noreturn]] void throwArgumentError(const char* format, int argIndex);
[[noreturn]] void throwArgumentError(const char* format, int argIndex, const char* detail);

// Pushes the script error for the current exception; a native exception is
// kept as the pending one (when none is pending) and becomes a TypeError.
void pushErrorForCurrentException(duk_context* ctx);

// Runs the body; on failure throws the matching script error after the body's
// frames are gone. The body returns the count of results (0 or 1).
template <typename Body>
duk_ret_t guardedCall(duk_context* ctx, Body&& body) {
    bool failed = false;
    duk_ret_t result = 0;
    try {
        result = body();
    } catch (...) {
        pushErrorForCurrentException(ctx);
        failed = true;
    }
    if (failed)
        return duk_throw(ctx);
    return result;
}

}  // namespace dukglue::detail
