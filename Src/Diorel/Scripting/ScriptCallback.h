#pragma once
// A script function handed to a bound member as a callback, with the scene
// whose script engine made it. A bound parameter of type
// std::shared_ptr<ScriptCallback> accepts only functions.
#include <memory>

#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Scripting {

struct ScriptCallback {
    std::shared_ptr<JsRef> function;
    Scene* scene = nullptr;
};

}  // namespace BV::Diorel::Scripting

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
