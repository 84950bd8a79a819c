#pragma once
// A native-object argument that is never refused for its type: an object of class T
// (or derived) is taken, anything else (null, undefined, a number, an object of another
// class) arrives as an empty pointer, so the member's own "no object" path answers. An
// object of the class whose native object is gone is still refused by the shared-object
// reader ("Native object was null").
#include <memory>

#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"

namespace BV::Diorel::Scripting {
template <typename T>
struct ScriptObjectOrNull {
    std::shared_ptr<T> object;
};
}  // namespace BV::Diorel::Scripting

// Its reader; each argument type opts in with a full specialization (a partial one
// would be as specialised as the value-class reader):
//   template <> struct ArgReader<ScriptObjectOrNull<X>, void> : ScriptObjectOrNullReader<X> {};
namespace dukglue::detail {
template <typename T>
struct ScriptObjectOrNullReader {
    static BV::Diorel::Scripting::ScriptObjectOrNull<T> read(duk_context* ctx, duk_idx_t index, int argIndex) {
        if (!types::is_type_impl(ctx, index, typeid(T)))
            return {};
        return {ArgReader<std::shared_ptr<T>>::read(ctx, index, argIndex)};
    }
};
}  // namespace dukglue::detail
