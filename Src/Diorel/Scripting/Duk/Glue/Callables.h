#pragma once
// The Duktape C functions behind bound members: they resolve `this` and the
// bound callable from hidden properties, check the argument count exactly,
// read the arguments, call, and push the result. Native exceptions become
// script TypeErrors through guardedCall.
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <duktape.h>

#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Scripting/Duk/Glue/GlueError.h"
#include "Src/Diorel/Scripting/Duk/Glue/Holder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"

namespace dukglue::detail {

// What "method_holder" points at; freed by the function object's finalizer.
struct CallableHolderBase {
    virtual ~CallableHolderBase() = default;
};
template <typename F>
struct CallableHolder final : CallableHolderBase {
    explicit CallableHolder(F f) : fn(std::move(f)) {}
    F fn;
};

duk_ret_t finalize_method(duk_context* ctx);
// The accessor installed for a property side that has no native function.
duk_ret_t dukglue_throw_error(duk_context* ctx);
// Pushes a C function carrying the callable holder (and its finalizer).
void pushBoundFunction(duk_context* ctx, duk_c_function function, duk_idx_t nargs, CallableHolderBase* holder);

void checkArgumentCount(duk_context* ctx, int expected);

// Reads "obj_ptr" of `this` and "method_holder" of the current function;
// raises Duktape's own error for a missing pointer. Call only where no C++
// object is alive (the error unwinds by longjmp).
void readThisAndMethod(duk_context* ctx, void** holder, void** method);
void* readMethodHolder(duk_context* ctx);

// The object a member works on; keepAlive holds a shared object for the call.
// ScriptObject is only declared here: the cast is compiled where a class is bound, so a
// binding of a polymorphic value type (no script object) includes ScriptObject.h itself.
template <typename T>
T* resolveThis(NativeHolder& holder, std::shared_ptr<BV::Diorel::ScriptObject>& keepAlive) {
    if (const ValueHolder* owned = holder.value()) {
        if (owned->type == nullptr || owned->value == nullptr || *owned->type != typeid(T))
            throw GlueError("Object is null");
        return static_cast<T*>(owned->value);
    }
    keepAlive = holder.scriptObject();
    if (!keepAlive)
        throw GlueError("Object is null");
    if constexpr (std::is_polymorphic_v<T>) {
        if (T* object = dynamic_cast<T*>(keepAlive.get()))
            return object;
    }
    throw GlueError("Object is null");
}

// Reads the arguments left to right, calls, pushes the result.
template <typename R, typename... Args>
struct Invoker {
    template <typename Call, std::size_t... I>
    static duk_ret_t run(duk_context* ctx, Call&& call, std::index_sequence<I...>) {
        std::tuple<decltype(ArgReaderFor<Args>::read(ctx, 0, 0))...> args{
            ArgReaderFor<Args>::read(ctx, static_cast<duk_idx_t>(I), static_cast<int>(I))...};
        if constexpr (std::is_void_v<R>) {
            std::apply(call, args);
            return 0;
        } else {
            PusherFor<R>::push(ctx, std::apply(call, args));
            return 1;
        }
    }
};

// Member functions of a class: the holder keeps the member pointer itself.
template <bool IsConst, typename Cls, typename RetType, typename... Ts>
struct MethodInfo {
    using MethodType = std::conditional_t<IsConst, RetType (Cls::*)(Ts...) const, RetType (Cls::*)(Ts...)>;

    struct MethodRuntime {
        static duk_ret_t call_native_method(duk_context* ctx) {
            void* holderPtr = nullptr;
            void* methodPtr = nullptr;
            readThisAndMethod(ctx, &holderPtr, &methodPtr);
            return guardedCall(ctx, [&]() -> duk_ret_t {
                std::shared_ptr<BV::Diorel::ScriptObject> keepAlive;
                Cls* object = resolveThis<Cls>(*static_cast<NativeHolder*>(holderPtr), keepAlive);
                checkArgumentCount(ctx, static_cast<int>(sizeof...(Ts)));
                const MethodType method = static_cast<CallableHolder<MethodType>*>(methodPtr)->fn;
                return Invoker<RetType, Ts...>::run(
                    ctx,
                    [&](auto&&... args) -> RetType { return (object->*method)(std::forward<decltype(args)>(args)...); },
                    std::index_sequence_for<Ts...>{});
            });
        }
    };
};

// Methods, property getters and setters: a callable taking the object first.
template <typename T, typename R, typename... Args>
struct ExternalMethodInfo {
    using Function = std::function<R(T&, Args...)>;

    static duk_ret_t call_external_method(duk_context* ctx) {
        void* holderPtr = nullptr;
        void* methodPtr = nullptr;
        readThisAndMethod(ctx, &holderPtr, &methodPtr);
        return guardedCall(ctx, [&]() -> duk_ret_t {
            std::shared_ptr<BV::Diorel::ScriptObject> keepAlive;
            T* object = resolveThis<T>(*static_cast<NativeHolder*>(holderPtr), keepAlive);
            checkArgumentCount(ctx, static_cast<int>(sizeof...(Args)));
            auto& function = static_cast<CallableHolder<Function>*>(methodPtr)->fn;
            return Invoker<R, Args...>::run(
                ctx, [&](auto&&... args) -> R { return function(*object, std::forward<decltype(args)>(args)...); },
                std::index_sequence_for<Args...>{});
        });
    }
};

// Plain native functions: the whole value stack is the argument list.
template <typename R, typename... Args>
struct FuncInfoHolder {
    using Function = std::function<R(Args...)>;

    static duk_ret_t call_native_function(duk_context* ctx) {
        void* methodPtr = readMethodHolder(ctx);
        return guardedCall(ctx, [&]() -> duk_ret_t {
            checkArgumentCount(ctx, static_cast<int>(sizeof...(Args)));
            auto& function = static_cast<CallableHolder<Function>*>(methodPtr)->fn;
            return Invoker<R, Args...>::run(ctx, function, std::index_sequence_for<Args...>{});
        });
    }
};

// Constructors of script-constructible classes: `new` stores an owned value on `this`.
template <typename T, typename... Args>
struct ConstructorInfo {
    using Factory = std::function<T*(Args...)>;

    static duk_ret_t call_native_constructor(duk_context* ctx) {
        if (!duk_is_constructor_call(ctx))
            return duk_error(ctx, DUK_ERR_ERROR, "Constructor must be called with new T().");
        void* methodPtr = readMethodHolder(ctx);
        return guardedCall(ctx, [&]() -> duk_ret_t {
            checkArgumentCount(ctx, static_cast<int>(sizeof...(Args)));
            auto& factory = static_cast<CallableHolder<Factory>*>(methodPtr)->fn;
            T* object = nullptr;
            Invoker<void, Args...>::run(
                ctx, [&](auto&&... args) { object = factory(std::forward<decltype(args)>(args)...); },
                std::index_sequence_for<Args...>{});
            duk_push_this(ctx);
            auto* holder = new NativeHolder(ValueHolder{&typeid(T), object, &BV::Common::valueDeleter<T>});
            holder->owner = duk_get_heapptr(ctx, -1);
            duk_push_pointer(ctx, holder);
            duk_put_prop_string(ctx, -2, HiddenName::OBJ_PTR);
            push_native_deleter(ctx);
            duk_set_finalizer(ctx, -2);
            duk_pop(ctx);
            return 0;
        });
    }
};

// Deduces the bound shapes from callables (function pointers or lambdas).
template <typename Signature>
struct ExternalFor;
template <typename T, typename R, typename... Args>
struct ExternalFor<std::function<R(T&, Args...)>> {
    using Object = std::remove_const_t<T>;
    using Result = R;
    using Info = ExternalMethodInfo<Object, R, Args...>;
    using Function = typename Info::Function;
};

template <typename Signature>
struct FunctionFor;
template <typename R, typename... Args>
struct FunctionFor<std::function<R(Args...)>> {
    using Info = FuncInfoHolder<R, Args...>;
    using Function = typename Info::Function;
};

template <typename F>
void pushExternalMethod(duk_context* ctx, F&& callable, duk_idx_t nargs) {
    using Shape = ExternalFor<decltype(std::function(std::forward<F>(callable)))>;
    auto* holder = new CallableHolder<typename Shape::Function>(typename Shape::Function(std::forward<F>(callable)));
    pushBoundFunction(ctx, &Shape::Info::call_external_method, nargs, holder);
}

template <typename F>
void pushNativeFunction(duk_context* ctx, F&& callable) {
    using Shape = FunctionFor<decltype(std::function(std::forward<F>(callable)))>;
    auto* holder = new CallableHolder<typename Shape::Function>(typename Shape::Function(std::forward<F>(callable)));
    pushBoundFunction(ctx, &Shape::Info::call_native_function, DUK_VARARGS, holder);
}

template <typename Cls, typename R, typename... Ts>
void pushNativeMethod(duk_context* ctx, R (Cls::*method)(Ts...), duk_idx_t nargs) {
    using Info = MethodInfo<false, Cls, R, Ts...>;
    pushBoundFunction(ctx, &Info::MethodRuntime::call_native_method, nargs,
                      new CallableHolder<typename Info::MethodType>(method));
}
template <typename Cls, typename R, typename... Ts>
void pushNativeMethod(duk_context* ctx, R (Cls::*method)(Ts...) const, duk_idx_t nargs) {
    using Info = MethodInfo<true, Cls, R, Ts...>;
    pushBoundFunction(ctx, &Info::MethodRuntime::call_native_method, nargs,
                      new CallableHolder<typename Info::MethodType>(method));
}

// A member function as a callable taking the object first.
template <typename T, typename R, typename... Args>
auto asExternal(R (T::*method)(Args...)) {
    return std::function<R(T&, Args...)>(
        [method](T& object, Args... args) -> R { return (object.*method)(std::forward<Args>(args)...); });
}
template <typename T, typename R, typename... Args>
auto asExternal(R (T::*method)(Args...) const) {
    return std::function<R(T&, Args...)>(
        [method](T& object, Args... args) -> R { return (object.*method)(std::forward<Args>(args)...); });
}

// Pushes a property accessor; nullptr stands for a missing side.
template <typename M>
void pushAccessor(duk_context* ctx, M&& accessor, duk_idx_t nargs);

// A property getter or setter from a member pointer or a callable taking the object first.
template <typename M>
auto asAccessor(M&& accessor) {
    if constexpr (std::is_member_function_pointer_v<std::decay_t<M>>)
        return asExternal(accessor);
    else
        return std::function(std::forward<M>(accessor));
}

template <typename M>
void pushAccessor(duk_context* ctx, M&& accessor, duk_idx_t nargs) {
    if constexpr (std::is_null_pointer_v<std::decay_t<M>>)
        duk_push_c_function(ctx, &dukglue_throw_error, nargs);
    else
        pushExternalMethod(ctx, asAccessor(std::forward<M>(accessor)), nargs);
}

}  // namespace dukglue::detail
