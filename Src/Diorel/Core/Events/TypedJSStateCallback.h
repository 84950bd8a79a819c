#pragma once
// A script callback with a fixed argument list. A call copies the arguments and queues the
// script function's call on the scene's event callbacks, so the function runs at their next
// run on the scene's thread; callNow calls it at once, on the scene's thread. A native
// callable (for engine code and tests) runs at once.

#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"

namespace BV::Diorel::Events {

// Argument names are only for documentation; the callbacks here record none.
struct EmptyArgNames {};

namespace Detail {
// Pushes copies of the arguments for a call of the script function.
template <typename... Args>
Events::PushArguments pushingCopies(const Args&... args) {
    return [values = std::make_tuple(args...)](duk_hthread* ctx) mutable {
        std::apply(
            [ctx](const auto&... value) { (dukglue::detail::PusherFor<decltype(value)>::push(ctx, value), ...); },
            values);
        return static_cast<int>(sizeof...(Args));
    };
}
}  // namespace Detail

// A script callback that answers a result: called synchronously, on the scene's thread inside its script execution
// context.
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback {
public:
    using Native = std::function<Result(const Args&...)>;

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

    // The script's result read as Result; Result's default when the function's script state has gone. A script
    // error is thrown.
    Result callNow(const Args&... args) const {
        if (native_)
            return native_(args...);
        Result result{};
        Events::PushArguments push = Detail::pushingCopies(args...);
        Events::ReadResult read = [&result](duk_hthread* ctx) {
            result = dukglue::detail::ArgReader<Result>::read(ctx, -1, 0);
        };
        Events::callScriptNow(function_, push, read);
        return result;
    }

    const Events::ScriptFunction& scriptFunction() const { return function_; }
    bool holdsNative() const { return static_cast<bool>(native_); }

private:
    Events::ScriptFunction function_;
    Native native_;
};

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
        Events::postToScript(function_, Detail::pushingCopies(args...));
    }

    // The scene's thread, inside its script execution context: the call runs now; nothing when the function's
    // script state has gone. A script error is thrown.
    void callNow(const Args&... args) const {
        if (native_) {
            native_(args...);
            return;
        }
        Events::PushArguments push = Detail::pushingCopies(args...);
        Events::callScriptNow(function_, push);
    }

    // The script function; null for a native callable.
    const Events::ScriptFunction& scriptFunction() const { return function_; }

private:
    Events::ScriptFunction function_;
    Native native_;
};

}  // namespace BV::Diorel::Events
