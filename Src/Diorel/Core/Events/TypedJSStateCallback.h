#pragma once
// A script callback with a fixed argument list. A call copies the arguments and queues the
// script function's call on the scene's event callbacks, so the function runs at their next
// run on the scene's thread; a native callable (for engine code and tests) runs at once.

#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"

namespace BV::Diorel::Events {

// Argument names are only for documentation; the callbacks here record none.
struct EmptyArgNames {};

template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;

template <typename ArgNames, typename... Args>
class JSStateCallback<ArgNames, void, Args...> {
public:
    using Native = std::function<void(const Args&...)>;

    // Null for a null function.
    static std::shared_ptr<JSStateCallback> fromScript(Events::ScriptFunction function) {
        if (!function)
            return nullptr;
        auto callback = std::make_shared<JSStateCallback>();
        callback->function_ = std::move(function);
        return callback;
    }
    static std::shared_ptr<JSStateCallback> fromNative(Native native) {
        auto callback = std::make_shared<JSStateCallback>();
        callback->native_ = std::move(native);
        return callback;
    }

    // Throws std::bad_weak_ptr when the function's script state has gone.
    void operator()(const Args&... args) const {
        if (native_) {
            native_(args...);
            return;
        }
        Events::postToScript(function_, [values = std::make_tuple(args...)](duk_hthread* ctx) mutable {
            std::apply(
                [ctx](const auto&... value) { (dukglue::detail::PusherFor<decltype(value)>::push(ctx, value), ...); },
                values);
            return static_cast<int>(sizeof...(Args));
        });
    }

    // The script function; null for a native callable.
    const Events::ScriptFunction& scriptFunction() const { return function_; }

private:
    Events::ScriptFunction function_;
    Native native_;
};

}  // namespace BV::Diorel::Events
