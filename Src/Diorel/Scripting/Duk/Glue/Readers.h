#pragma once
// Argument readers of bound calls: each checks the script value's kind and
// converts it, or throws the glue's script error for that argument.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <duktape.h>

#include "Src/Diorel/Scripting/Duk/Glue/GlueError.h"
#include "Src/Diorel/Scripting/Duk/Glue/Holder.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/ProtectedAccess.h"

namespace dukglue::types {

using detail::NativeHolder;

// Whether the value at `index` is a native object of `expected` or of a class
// derived from it; never raises.
bool is_type_impl(duk_context* ctx, duk_idx_t index, const std::type_info& expected);
// Reads the native holder of a native-object argument with all type checks;
// null gives a null holder and sets isNull.
NativeHolder* read_impl(duk_context* ctx, duk_idx_t index, int argIndex, const std::type_info& expected, bool& isNull);
// Whether the value at `index` is buffer data made by the global constructor
// `className`; leaves the stack as it was.
bool is_type_impl(duk_context* ctx, duk_idx_t index, const char* className);
// Reads a typed array of the named class; leaves a copy of it on top of the stack.
void* read_impl(duk_context* ctx, duk_idx_t index, int argIndex, const char* className, std::size_t& bytes);

}  // namespace dukglue::types

namespace dukglue::detail {

template <typename T>
struct is_shared_ptr : std::false_type {};
template <typename T>
struct is_shared_ptr<std::shared_ptr<T>> : std::true_type {};
template <typename T>
struct is_weak_ptr : std::false_type {};
template <typename T>
struct is_weak_ptr<std::weak_ptr<T>> : std::true_type {};
template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct is_typed_array_ptr : std::false_type {};
template <typename T>
struct is_typed_array_ptr<std::shared_ptr<BV::Duk::DukTypedArray<T>>> : std::true_type {};

// A class whose objects scripts own by value (maths types, `new`-built objects).
template <typename T>
constexpr bool is_value_class_v = std::is_class_v<T> && !std::is_same_v<T, std::string> && !is_shared_ptr<T>::value &&
                                  !is_weak_ptr<T>::value && !is_vector<T>::value;

// The string's bytes with surrogate pairs joined into 4-byte UTF-8 sequences.
std::string readJoinedString(duk_context* ctx, duk_idx_t index);
// The string argument at `index` as plain UTF-8; a script type error
// "Argument <index>: Value is not a string" for any other value.
std::string readStringArgument(duk_context* ctx, duk_idx_t index);
std::string joinSurrogates(const char* bytes, std::size_t length);

template <typename T, typename Enable = void>
struct ArgReader;

template <>
struct ArgReader<bool> {
    static bool read(duk_context* ctx, duk_idx_t index, int argIndex) {
        if (!duk_is_boolean(ctx, index))
            throwArgumentError("Argument %d: Value is not a boolean", argIndex);
        return duk_get_boolean(ctx, index) != 0;
    }
};

// An unsigned 64-bit index: non-finite numbers give 0, others are cut toward zero and a
// negative one wraps modulo 2^64 (so -1 is past every list).
inline uint64_t readIndex64(double number) {
    constexpr double TWO_TO_64 = 18446744073709551616.0;
    if (!std::isfinite(number))
        return 0;
    double whole = std::trunc(number);
    if (whole >= TWO_TO_64)
        return UINT64_MAX;
    if (whole >= 0.0)
        return static_cast<uint64_t>(whole);
    if (whole >= -9223372036854775808.0)
        return static_cast<uint64_t>(static_cast<int64_t>(whole));
    whole = std::fmod(whole, TWO_TO_64) + TWO_TO_64;
    return whole >= TWO_TO_64 ? UINT64_MAX : static_cast<uint64_t>(whole);
}

template <typename T>
struct ArgReader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static T read(duk_context* ctx, duk_idx_t index, int argIndex) {
        if (!duk_is_number(ctx, index))
            throwArgumentError("Argument %d: Value is not a number", argIndex);
        if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8)
            return readIndex64(duk_get_number(ctx, index));
        else if constexpr (std::is_unsigned_v<T>)
            return static_cast<T>(duk_get_uint(ctx, index));
        else
            return static_cast<T>(duk_get_int(ctx, index));
    }
};

template <typename T>
struct ArgReader<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static T read(duk_context* ctx, duk_idx_t index, int argIndex) {
        if (!duk_is_number(ctx, index))
            throwArgumentError("Argument %d: Value is not a number", argIndex);
        const double number = duk_get_number(ctx, index);
        return std::isfinite(number) ? static_cast<T>(number) : T(0);
    }
};

// A number argument as the script gave it, infinities and NaN included, for calls that
// judge several arguments together.
struct ScriptNumber {
    double value = 0.0;
};

template <>
struct ArgReader<ScriptNumber> {
    static ScriptNumber read(duk_context* ctx, duk_idx_t index, int argIndex) {
        if (!duk_is_number(ctx, index))
            throwArgumentError("Argument %d: Value is not a number", argIndex);
        return {duk_get_number(ctx, index)};
    }
};

template <typename T>
struct ArgReader<T, std::enable_if_t<std::is_enum_v<T>>> {
    static T read(duk_context* ctx, duk_idx_t index, int argIndex) {
        if (!duk_is_number(ctx, index))
            throwArgumentError("Argument %d: Value is not a number (enum)", argIndex);
        return static_cast<T>(static_cast<std::underlying_type_t<T>>(duk_get_int(ctx, index)));
    }
};

template <>
struct ArgReader<std::string> {
    static std::string read(duk_context* ctx, duk_idx_t index, int argIndex) {
        if (!duk_is_string(ctx, index))
            throwArgumentError("Argument %d: Value is not a string", argIndex);
        return readStringArgument(ctx, index);
    }
};

template <>
struct ArgReader<std::shared_ptr<BV::JsRef>> {
    static std::shared_ptr<BV::JsRef> read(duk_context* ctx, duk_idx_t index, int) {
        duk_dup(ctx, index);
        return std::make_shared<BV::JsRef>(ctx);
    }
};

template <typename U>
struct ArgReader<std::shared_ptr<U>, std::enable_if_t<std::is_base_of_v<BV::Diorel::ScriptObject, U>>> {
    static std::shared_ptr<U> read(duk_context* ctx, duk_idx_t index, int argIndex) {
        bool isNull = false;
        NativeHolder* holder = types::read_impl(ctx, index, argIndex, typeid(U), isNull);
        if (holder == nullptr)
            return {};
        if (holder->value() != nullptr)
            throw BV::Exception("Cannot cast object type to desired type");
        std::shared_ptr<BV::Diorel::ScriptObject> object = holder->scriptObject();
        if (!object)
            throwArgumentError("Argument %d: Native object was null", argIndex);
        return std::dynamic_pointer_cast<U>(object);
    }
};

template <typename E>
struct ArgReader<std::shared_ptr<BV::Duk::DukTypedArray<E>>> {
    static std::shared_ptr<BV::Duk::DukTypedArray<E>> read(duk_context* ctx, duk_idx_t index, int argIndex) {
        auto array = std::make_shared<BV::Duk::DukTypedArray<E>>();
        std::size_t bytes = 0;
        void* data = types::read_impl(ctx, index, argIndex, BV::Duk::dukClassName(array->kind), bytes);
        array->data = static_cast<E*>(data);
        array->size = bytes;
        array->reference = BV::JsRef(ctx);
        return array;
    }
};

template <typename E>
struct ArgReader<std::vector<E>> {
    static std::vector<E> read(duk_context* ctx, duk_idx_t index, int argIndex) {
        if (!duk_is_array(ctx, index))
            throwArgumentError("Argument %d: Value is not an array", argIndex);
        const duk_idx_t array = duk_normalize_index(ctx, index);
        // Element getters and Proxy traps are script code: read protected.
        const auto length = BV::Duk::getLengthProtected(ctx, array);
        std::vector<E> elements;
        elements.reserve(length);
        for (duk_size_t i = 0; i < length; ++i) {
            BV::Duk::getIndexProtected(ctx, array, static_cast<duk_uarridx_t>(i));
            try {
                elements.push_back(ArgReader<E>::read(ctx, -1, -1));
            } catch (...) {
                duk_pop(ctx);
                throw;
            }
            duk_pop(ctx);
        }
        return elements;
    }
};

// Owned values arrive by reference to the held value; the callee sees (and
// may change) the caller's own object.
template <typename V>
struct ArgReader<V, std::enable_if_t<is_value_class_v<V>>> {
    static V& read(duk_context* ctx, duk_idx_t index, int argIndex) {
        bool isNull = false;
        NativeHolder* holder = types::read_impl(ctx, index, argIndex, typeid(V), isNull);
        if (isNull)
            throwArgumentError("Argument %d: Value was null (native function expects reference)", argIndex);
        // A finalized object keeps its type record but has lost its value.
        if (holder == nullptr || (holder->value() != nullptr && holder->value()->value == nullptr))
            throwArgumentError("Argument %d: Invalid native object.", argIndex);
        const ValueHolder* owned = holder->value();
        if (owned == nullptr || owned->type == nullptr || *owned->type != typeid(V))
            throwArgumentError("Argument %d: Value was null (native function expects reference)", argIndex);
        return *static_cast<V*>(owned->value);
    }
};

template <typename T>
using ArgReaderFor = ArgReader<std::remove_cv_t<std::remove_reference_t<T>>>;

// The number arguments at positions 0 to 3, in order, of the script functions that take
// four numbers (Rect.create): each as a float argument, NaN and infinities giving 0.
std::array<float, 4> readFourNumberArguments(duk_context* ctx);

// Whether values of T can be read from a script (a list, when its elements can).
template <typename T, typename = void>
struct HasArgReader : std::false_type {};
template <typename T>
struct HasArgReader<T, std::void_t<decltype(ArgReader<T>::read(nullptr, 0, 0))>> : std::true_type {};
template <typename E, typename A>
struct HasArgReader<std::vector<E, A>> : HasArgReader<E> {};

// The type a read-only property's setter reads its value as: the getter's own type (a
// weak reference as the shared one it reads from); a type with no reader reads any value.
template <typename T>
struct PropertyValueFor {
    using Type = std::conditional_t<HasArgReader<T>::value, T, std::shared_ptr<BV::JsRef>>;
};
template <typename U>
struct PropertyValueFor<std::weak_ptr<U>> : PropertyValueFor<std::shared_ptr<U>> {};

}  // namespace dukglue::detail
