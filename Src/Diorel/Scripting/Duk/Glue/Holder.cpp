#include "Src/Diorel/Scripting/Duk/Glue/Holder.h"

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

}  // namespace dukglue::detail
