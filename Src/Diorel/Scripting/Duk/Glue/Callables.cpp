/*
 * Ties a heap-allocated callable to a Duktape function object and finds it again when a script
 * calls that function. Binding hides the holder pointer on the function and attaches a finalizer
 * that frees it. A call reads the pointer back, with the native object behind `this` for members,
 * before its arguments are counted.
 */
#include "Src/Diorel/Scripting/Duk/Glue/Callables.h"

namespace dukglue::detail {

duk_ret_t finalize_method(duk_context* ctx) {
    delete static_cast<CallableHolderBase*>(takeHiddenPointer(ctx, HiddenName::METHOD_HOLDER));
    return 0;
}

duk_ret_t dukglue_throw_error(duk_context* ctx) {
    return duk_error(ctx, DUK_ERR_TYPE_ERROR, "Property does not have getter or setter.");
}

void pushBoundFunction(duk_context* ctx, duk_c_function function, duk_idx_t nargs, CallableHolderBase* holder) {
    duk_push_c_function(ctx, function, nargs);
    duk_push_pointer(ctx, holder);
    duk_put_prop_string(ctx, -2, HiddenName::METHOD_HOLDER);
    // Declared with one argument, so the dying function sits at index 0, where takeHiddenPointer
    // looks.
    duk_push_c_function(ctx, &finalize_method, 1);
    duk_set_finalizer(ctx, -2);
}

void checkArgumentCount(duk_context* ctx, int expected) {
    const int given = static_cast<int>(duk_get_top(ctx));
    if (given != expected)
        throw GlueError(BV::string_format("Wrong argument number count, expected %d, got %d", expected, given));
}

void readThisAndMethod(duk_context* ctx, void** holder, void** method) {
    duk_push_this(ctx);
    duk_get_prop_literal(ctx, -1, HiddenName::OBJ_PTR);
    *holder = duk_require_pointer(ctx, -1);
    if (*holder == nullptr)
        (void)duk_error(ctx, DUK_ERR_ERROR, "Invalid native object for 'this'");
    // The stack must hold just the arguments again, because checkArgumentCount takes its whole
    // height as the count.
    duk_pop_2(ctx);
    *method = readMethodHolder(ctx);
}

void* readMethodHolder(duk_context* ctx) {
    duk_push_current_function(ctx);
    duk_get_prop_literal(ctx, -1, HiddenName::METHOD_HOLDER);
    void* method = duk_require_pointer(ctx, -1);
    if (method == nullptr)
        (void)duk_error(ctx, DUK_ERR_ERROR, "Method pointer missing?!");
    duk_pop_2(ctx);
    return method;
}

}  // namespace dukglue::detail
