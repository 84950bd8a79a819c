#pragma once
// Native views of script typed arrays; the reference keeps the buffer alive.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Src/Diorel/Scripting/Duk/JsRef.h"

namespace BV {

enum class JSArrayType : std::int32_t {
    Int8 = 0,
    Uint8 = 1,
    Uint8Clamped = 2,
    Int16 = 3,
    Uint16 = 4,
    Int32 = 5,
    Uint32 = 6,
    Float32 = 7,
    Float64 = 8,
    Buffer = 9,
};

namespace Duk {

// The global constructor of the kind ("Int8Array" outside 1-9).
const char* dukClassName(JSArrayType type);

template <typename T>
struct TypedArrayKind;
template <>
struct TypedArrayKind<float> {
    static constexpr JSArrayType value = JSArrayType::Float32;
};
template <>
struct TypedArrayKind<std::uint8_t> {
    static constexpr JSArrayType value = JSArrayType::Uint8;
};
template <>
struct TypedArrayKind<std::uint16_t> {
    static constexpr JSArrayType value = JSArrayType::Uint16;
};
template <>
struct TypedArrayKind<std::uint32_t> {
    static constexpr JSArrayType value = JSArrayType::Uint32;
};

template <typename T>
struct DukTypedArray {
    JSArrayType kind = TypedArrayKind<T>::value;
    T* data = nullptr;
    std::size_t size = 0;  // bytes
    JsRef reference;

    std::size_t count() const { return size / sizeof(T); }
};

// A new zero-filled Float32Array of `count` elements owned by the script engine; the view
// keeps it alive.
std::shared_ptr<DukTypedArray<float>> makeFloatArray(duk_context* ctx, std::size_t count);

}  // namespace Duk
}  // namespace BV
