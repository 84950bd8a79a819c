#include "Src/Diorel/Scripting/Duk/Glue/Holder.h"

#include <duktape.h>

#include "Src/Common/ExceptionBase.h"

namespace dukglue::detail {

NativeHolder::~NativeHolder() {
    if (auto* owned = content_.getIf<ValueHolder>()) {
        if (owned->deleter != nullptr && owned->value != nullptr)
            owned->deleter(owned->value);
    }
}

std::shared_ptr<BV::Diorel::ScriptObject> NativeHolder::scriptObject() const {
    if (const auto* s = strong())
        return *s;
    if (const auto* w = weak())
        return w->lock();
    throw BV::Exception("Bad variant visited");
}

bool hasOwnHiddenPointer(duk_context* ctx, int index, const char* hiddenName) {
    void* pointer = nullptr;
    return ownHiddenPointer(ctx, index, hiddenName, &pointer);
}

bool ownHiddenPointer(duk_context* ctx, int index, const char* hiddenName, void** pointer) {
    // Scripts cannot reach hidden names, and the glue never gives an object
    // the pointer its prototype holds: a value that differs from the
    // prototype's is the object's own. (A property descriptor would tell the
    // same, at the price of a new object per finalized wrapper.)
    const duk_idx_t object = duk_normalize_index(ctx, index);
    duk_get_prop_string(ctx, object, hiddenName);
    if (!duk_is_pointer(ctx, -1)) {
        duk_pop(ctx);
        return false;
    }
    void* own = duk_get_pointer(ctx, -1);
    duk_pop(ctx);
    *pointer = own;
    duk_get_prototype(ctx, object);
    bool inherited = false;
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, hiddenName);
        inherited = duk_is_pointer(ctx, -1) && duk_get_pointer(ctx, -1) == own;
        duk_pop(ctx);
    }
    duk_pop(ctx);
    return !inherited;
}

void* takeHiddenPointer(duk_context* ctx, const char* hiddenName) {
    // Finalizers are inherited: an object made with Object.create(wrapper) runs
    // the wrapper's finalizer, and must not free what the wrapper still holds.
    void* pointer = nullptr;
    if (!ownHiddenPointer(ctx, 0, hiddenName, &pointer))
        return nullptr;
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, hiddenName);
    return pointer;
}

}  // namespace dukglue::detail
