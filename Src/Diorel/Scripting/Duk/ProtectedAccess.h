#pragma once
// Reads of script values that can run script code (getters, Proxy traps,
// instanceof hooks). Duktape throws by longjmp, which would skip the C++
// frames of the native code doing the read (leaking what they own), so these
// run in protected mode: a script error leaves its value on top of the value
// stack and throws ScriptErrorOnStack instead.
#include <exception>

#include <duktape.h>

namespace BV::Duk {

class ScriptErrorOnStack : public std::exception {
public:
    const char* what() const noexcept override { return "script error"; }
};

// Each pushes nothing beyond what its duk_ counterpart pushes.
void getIndexProtected(duk_context* ctx, duk_idx_t object, duk_uarridx_t index);
void getPropProtected(duk_context* ctx, duk_idx_t object, const char* key);
duk_size_t getLengthProtected(duk_context* ctx, duk_idx_t object);
bool instanceOfProtected(duk_context* ctx, duk_idx_t value, duk_idx_t constructor);
bool hasPropProtected(duk_context* ctx, duk_idx_t object, const char* key);

// Pops the script error on top of the stack and the `below` values under it and
// throws a JavascriptException with the error's text (out of line, so that this
// header stays free of the exception family's).
[[noreturn]] void throwScriptErrorOnStack(duk_context* ctx, duk_idx_t below);

// For native callers: runs the read; a script error pops the error and the
// `below` values under it and becomes a JavascriptException with its text.
template <typename Read>
auto readOrThrow(duk_context* ctx, duk_idx_t below, Read&& read) {
    try {
        return read();
    } catch (const ScriptErrorOnStack&) {
        throwScriptErrorOnStack(ctx, below);
    }
}

}  // namespace BV::Duk
