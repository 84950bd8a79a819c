#pragma once
// Result pushers of bound calls, and the wrapping of native objects and
// owned values into script objects.
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <duktape.h>

#include "Src/Diorel/Scripting/BaseDynamicProperty.h"
#include "Src/Diorel/Scripting/Duk/Glue/Holder.h"
#include "Src/Diorel/Scripting/Duk/Glue/ProtoManager.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"

namespace BV {
class DateTime;
}

namespace dukglue::detail {

// Finalizer of a wrapped object: frees its holder (and so its owned value).
duk_ret_t call_native_deleter_same(duk_context* ctx);
// Pushes a new finalizer function for a wrapped object.
void push_native_deleter(duk_context* ctx);
// Takes the holder out of the finalized object; raises when it has none.
NativeHolder* call_native_deleter_impl(duk_context* ctx);

// Stores the holder on the object on top of the stack, sets its prototype and finalizer.
void attachHolder(duk_context* ctx, NativeHolder* holder, const TypeInfo& dynamicInfo, const TypeInfo& staticInfo);

template <typename T>
void make_script_object(duk_context* ctx, const std::shared_ptr<T>& object, BV::Diorel::PtrType kind) {
    if (!object) {
        duk_push_null(ctx);
        return;
    }
    duk_push_object(ctx);
    NativeHolder* holder = nullptr;
    std::shared_ptr<BV::Diorel::ScriptObject> base = object;
    if (kind == BV::Diorel::PtrType::Strong)
        holder = new NativeHolder(StrongHolder(base));
    else if (kind == BV::Diorel::PtrType::Weak)
        holder = new NativeHolder(WeakHolder(base));
    attachHolder(ctx, holder, TypeInfo{&typeid(*object), 0, nullptr}, TypeInfo{&typeid(T), 0, nullptr});
    if constexpr (std::is_base_of_v<BV::Diorel::Scripting::BaseDynamicProperty, T>)
        static_cast<BV::Diorel::Scripting::BaseDynamicProperty&>(*object).defineDynamicProperties(ctx);
}

// A heap copy of the value, owned by a new holder that frees it with valueDeleter.
template <typename V>
void push_owned_value(duk_context* ctx, const V& value) {
    duk_push_object(ctx);
    auto* holder = new NativeHolder(ValueHolder{&typeid(V), new V(value), &BV::Common::valueDeleter<V>});
    const TypeInfo info{&typeid(V), 0, nullptr};
    attachHolder(ctx, holder, info, info);
}

template <typename T, typename Enable = void>
struct Pusher;

template <>
struct Pusher<bool> {
    static void push(duk_context* ctx, bool value) { duk_push_boolean(ctx, value ? 1 : 0); }
};

template <typename T>
struct Pusher<T, std::enable_if_t<(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>> {
    static void push(duk_context* ctx, T value) { duk_push_number(ctx, static_cast<double>(value)); }
};

template <>
struct Pusher<std::string> {
    static void push(duk_context* ctx, const std::string& value) { duk_push_string(ctx, value.c_str()); }
};

template <>
struct Pusher<const char*> {
    static void push(duk_context* ctx, const char* value) { duk_push_string(ctx, value); }
};

template <>
struct Pusher<std::shared_ptr<BV::JsRef>> {
    static void push(duk_context* ctx, const std::shared_ptr<BV::JsRef>& ref) {
        if (ref)
            BV::JsRef::pushRef(ctx, ref->id());
        else
            duk_push_undefined(ctx);
    }
};

template <typename U>
struct Pusher<std::shared_ptr<U>, std::enable_if_t<std::is_base_of_v<BV::Diorel::ScriptObject, U>>> {
    static void push(duk_context* ctx, const std::shared_ptr<U>& object) {
        const auto kind =
            object && object->shouldUseWeakPtr() ? BV::Diorel::PtrType::Weak : BV::Diorel::PtrType::Strong;
        make_script_object(ctx, object, kind);
    }
};

template <typename U>
struct Pusher<std::weak_ptr<U>, std::enable_if_t<std::is_base_of_v<BV::Diorel::ScriptObject, U>>> {
    static void push(duk_context* ctx, const std::weak_ptr<U>& object) {
        make_script_object(ctx, object.lock(), BV::Diorel::PtrType::Weak);
    }
};

template <typename E>
struct Pusher<std::vector<E>> {
    static void push(duk_context* ctx, const std::vector<E>& values) {
        duk_push_array(ctx);
        for (std::size_t i = 0; i < values.size(); ++i) {
            Pusher<E>::push(ctx, values[i]);
            duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
        }
    }
};

template <typename T>
struct is_optional : std::false_type {};
template <typename E>
struct is_optional<std::optional<E>> : std::true_type {};

// An absent value reaches scripts as null, never as undefined.
template <typename E>
struct Pusher<std::optional<E>> {
    static void push(duk_context* ctx, const std::optional<E>& value) {
        if (value)
            Pusher<E>::push(ctx, *value);
        else
            duk_push_null(ctx);
    }
};

// A new script Date of the time's text form.
template <>
struct Pusher<BV::DateTime> {
    static void push(duk_context* ctx, const BV::DateTime& time);
};

template <typename V>
struct Pusher<V, std::enable_if_t<is_value_class_v<V> && !std::is_same_v<V, std::string> &&
                                  !std::is_same_v<V, BV::DateTime> && !is_optional<V>::value>> {
    static void push(duk_context* ctx, const V& value) { push_owned_value(ctx, value); }
};

template <typename T>
using PusherFor = Pusher<std::remove_cv_t<std::remove_reference_t<T>>>;

}  // namespace dukglue::detail
