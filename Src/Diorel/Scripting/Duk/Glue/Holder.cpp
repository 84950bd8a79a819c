#include "Src/Diorel/Scripting/Duk/Glue/Holder.h"

#include <duktape.h>

#include "Src/Common/Exceptions.h"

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
    // A property descriptor exists only for an own property; a plain lookup
    // would also find the one of a prototype.
    duk_push_string(ctx, hiddenName);
    duk_get_prop_desc(ctx, index, 0);
    const bool own = duk_is_object(ctx, -1);
    duk_pop(ctx);
    return own;
}

void* takeHiddenPointer(duk_context* ctx, const char* hiddenName) {
    // Finalizers are inherited: an object made with Object.create(wrapper) runs
    // the wrapper's finalizer, and must not free what the wrapper still holds.
    if (!hasOwnHiddenPointer(ctx, 0, hiddenName))
        return nullptr;
    duk_get_prop_string(ctx, 0, hiddenName);
    void* pointer = duk_get_pointer(ctx, -1);
    duk_pop(ctx);
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, hiddenName);
    return pointer;
}

}  // namespace dukglue::detail
