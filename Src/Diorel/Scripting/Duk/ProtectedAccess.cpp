#include "Src/Diorel/Scripting/Duk/ProtectedAccess.h"

#include <string>

#include "Src/Common/Exceptions.h"

namespace BV::Duk {
namespace {
// Runs the operation on copies of the operands (the top nargs values, which it
// consumes) and leaves its one result, or the script error, on top.
void runProtected(duk_context* ctx, duk_safe_call_function operation, void* data, duk_idx_t nargs) {
    if (duk_safe_call(ctx, operation, data, nargs, 1) != DUK_EXEC_SUCCESS)
        throw ScriptErrorOnStack();
}
}  // namespace

void getIndexProtected(duk_context* ctx, duk_idx_t object, duk_uarridx_t index) {
    duk_dup(ctx, object);
    runProtected(
        ctx,
        [](duk_context* c, void* data) -> duk_ret_t {
            duk_get_prop_index(c, -1, *static_cast<duk_uarridx_t*>(data));
            return 1;
        },
        &index, 1);
}

void getPropProtected(duk_context* ctx, duk_idx_t object, const char* key) {
    duk_dup(ctx, object);
    runProtected(
        ctx,
        [](duk_context* c, void* data) -> duk_ret_t {
            duk_get_prop_string(c, -1, static_cast<const char*>(data));
            return 1;
        },
        const_cast<char*>(key), 1);
}

duk_size_t getLengthProtected(duk_context* ctx, duk_idx_t object) {
    duk_dup(ctx, object);
    runProtected(
        ctx,
        [](duk_context* c, void*) -> duk_ret_t {
            duk_push_number(c, static_cast<duk_double_t>(duk_get_length(c, -1)));
            return 1;
        },
        nullptr, 1);
    const auto length = static_cast<duk_size_t>(duk_get_number(ctx, -1));
    duk_pop(ctx);
    return length;
}

bool instanceOfProtected(duk_context* ctx, duk_idx_t value, duk_idx_t constructor) {
    const duk_idx_t constructorIndex = duk_normalize_index(ctx, constructor);
    duk_dup(ctx, value);
    duk_dup(ctx, constructorIndex);
    runProtected(
        ctx,
        [](duk_context* c, void*) -> duk_ret_t {
            duk_push_boolean(c, duk_instanceof(c, -2, -1));
            return 1;
        },
        nullptr, 2);
    const bool answer = duk_get_boolean(ctx, -1) != 0;
    duk_pop(ctx);
    return answer;
}

bool hasPropProtected(duk_context* ctx, duk_idx_t object, const char* key) {
    duk_dup(ctx, object);
    runProtected(
        ctx,
        [](duk_context* c, void* data) -> duk_ret_t {
            duk_push_boolean(c, duk_has_prop_string(c, -1, static_cast<const char*>(data)));
            return 1;
        },
        const_cast<char*>(key), 1);
    const bool answer = duk_get_boolean(ctx, -1) != 0;
    duk_pop(ctx);
    return answer;
}

void throwScriptErrorOnStack(duk_context* ctx, duk_idx_t below) {
    std::string text = duk_safe_to_string(ctx, -1);
    duk_pop_n(ctx, below + 1);
    throw JavascriptException(text);
}

}  // namespace BV::Duk
