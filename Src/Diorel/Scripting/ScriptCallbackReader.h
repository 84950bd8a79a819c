#pragma once
// The argument reader of script callbacks: a script function, else the
// script error "Argument %d: expected EventCallback".
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"

namespace dukglue::detail {
template <>
struct ArgReader<std::shared_ptr<BV::Diorel::Scripting::ScriptCallback>> {
    static std::shared_ptr<BV::Diorel::Scripting::ScriptCallback> read(duk_context* ctx, duk_idx_t index,
                                                                       int argIndex) {
        if (!duk_is_function(ctx, index))
            throwArgumentError("Argument %d: expected EventCallback", argIndex);
        auto callback = std::make_shared<BV::Diorel::Scripting::ScriptCallback>();
        duk_dup(ctx, index);
        callback->function = std::make_shared<BV::JsRef>(ctx);
        if (auto* interrupt = ExceptionContext::of(ctx))
            callback->scene = interrupt->scene;
        return callback;
    }
};
}  // namespace dukglue::detail
