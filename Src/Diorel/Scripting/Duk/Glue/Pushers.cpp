/*
 * Turns native values into script values and ties the life of each native holder to the script
 * object that carries it. attachHolder stores the holder under a hidden key and installs a
 * finalizer; when the engine finalizes the object, call_native_deleter_impl takes the holder back
 * out and call_native_deleter_same deletes it.
 */
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"

#include "Src/Common/DateTime.h"

namespace dukglue::detail {

void Pusher<BV::DateTime>::push(duk_context* ctx, const BV::DateTime& time) {
    duk_get_global_string(ctx, "Date");
    const std::string text = time.getJSFormattedDate();
    duk_push_lstring(ctx, text.data(), text.size());
    duk_new(ctx, 1);
}

NativeHolder* call_native_deleter_impl(duk_context* ctx) {
    duk_get_prop_literal(ctx, 0, HiddenName::OBJ_PTR);
    if (!duk_is_pointer(ctx, -1))
        duk_error(ctx, DUK_ERR_ERROR, "Object has already been invalidated; cannot delete.");
    auto* holder = static_cast<NativeHolder*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    if (holder == nullptr)
        return nullptr;
    if (holder->owner == nullptr)
        return static_cast<NativeHolder*>(takeHiddenPointer(ctx, HiddenName::OBJ_PTR));
    // An object deriving from a wrapper sees the wrapper's holder: not its own.
    if (holder->owner != duk_get_heapptr(ctx, 0))
        return nullptr;
    // The stored pointer is cleared before the holder is handed over, so a second finalizer run
    // finds null and deletes nothing.
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_literal(ctx, 0, HiddenName::OBJ_PTR);
    return holder;
}

duk_ret_t call_native_deleter_same(duk_context* ctx) {
    NativeHolder* holder = call_native_deleter_impl(ctx);
    delete holder;
    return 0;
}

void push_native_deleter(duk_context* ctx) { duk_push_c_function(ctx, &call_native_deleter_same, 1); }

void attachHolder(duk_context* ctx, NativeHolder* holder, const TypeInfo& dynamicInfo, const TypeInfo& staticInfo) {
    // A null holder is still stored as a pointer value, so the finalizer returns early instead of
    // raising.
    if (holder != nullptr)
        holder->owner = duk_get_heapptr(ctx, -1);
    duk_push_pointer(ctx, holder);
    duk_put_prop_literal(ctx, -2, HiddenName::OBJ_PTR);
    ProtoManager::push_prototype(ctx, dynamicInfo, staticInfo);
    duk_set_prototype(ctx, -2);
    push_native_deleter(ctx);
    duk_set_finalizer(ctx, -2);
}

}  // namespace dukglue::detail
