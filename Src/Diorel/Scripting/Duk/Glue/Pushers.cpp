#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"

namespace dukglue::detail {

NativeHolder* call_native_deleter_impl(duk_context* ctx) {
    if (!hasOwnHiddenPointer(ctx, 0, HiddenName::OBJ_PTR))
        return nullptr;  // an object deriving from a wrapper owns no holder
    duk_get_prop_string(ctx, 0, HiddenName::OBJ_PTR);
    if (!duk_is_pointer(ctx, -1))
        (void)duk_error(ctx, DUK_ERR_ERROR, "Object has already been invalidated; cannot delete.");
    duk_pop(ctx);
    return static_cast<NativeHolder*>(takeHiddenPointer(ctx, HiddenName::OBJ_PTR));
}

duk_ret_t call_native_deleter_same(duk_context* ctx) {
    NativeHolder* holder = call_native_deleter_impl(ctx);
    delete holder;
    return 0;
}

void push_native_deleter(duk_context* ctx) {
    // One finalizer function per heap, not one per wrapped object.
    duk_push_heap_stash(ctx);
    if (!duk_get_prop_string(ctx, -1, "dukglue_native_deleter")) {
        duk_pop(ctx);
        duk_push_c_function(ctx, &call_native_deleter_same, 1);
        duk_dup_top(ctx);
        duk_put_prop_string(ctx, -3, "dukglue_native_deleter");
    }
    duk_remove(ctx, -2);
}

void attachHolder(duk_context* ctx, NativeHolder* holder, const TypeInfo& dynamicInfo, const TypeInfo& staticInfo) {
    duk_push_pointer(ctx, holder);
    duk_put_prop_string(ctx, -2, HiddenName::OBJ_PTR);
    ProtoManager::push_prototype(ctx, dynamicInfo, staticInfo);
    duk_set_prototype(ctx, -2);
    push_native_deleter(ctx);
    duk_set_finalizer(ctx, -2);
}

}  // namespace dukglue::detail
