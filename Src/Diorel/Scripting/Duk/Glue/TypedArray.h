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

namespace Detail {
// Pushes an external plain buffer over `bytes` of native memory and a view of `kind` over
// it; `view` takes the view and `external` the plain buffer, the stack is left as found.
void makeExternalView(duk_context* ctx, void* data, std::size_t bytes, JSArrayType kind, JsRef& view, JsRef& external);
// Points the plain buffer at nothing, so that a script still holding the view reads and
// writes an empty array instead of native memory that may be gone.
void detachExternalBuffer(JsRef& external);
}  // namespace Detail

template <typename T>
struct DukTypedArray {
    JSArrayType kind = TypedArrayKind<T>::value;
    T* data = nullptr;
    std::size_t size = 0;  // bytes
    JsRef reference;
    // The plain buffer of a view over native memory (the constructor below); empty otherwise.
    JsRef external;

    DukTypedArray() = default;
    // A script typed array whose elements are the `count` native elements at `elements`, not a
    // copy: the owner keeps them alive and in place while this view lives. Once the view is
    // destroyed the script array no longer reaches them.
    DukTypedArray(duk_context* ctx, T* elements, std::size_t count) : data(elements), size(count * sizeof(T)) {
        Detail::makeExternalView(ctx, elements, size, kind, reference, external);
    }
    ~DukTypedArray() { Detail::detachExternalBuffer(external); }
    DukTypedArray(const DukTypedArray&) = delete;
    DukTypedArray& operator=(const DukTypedArray&) = delete;

    std::size_t count() const { return size / sizeof(T); }
};

// A new zero-filled Float32Array of `count` elements owned by the script engine; the view
// keeps it alive.
std::shared_ptr<DukTypedArray<float>> makeFloatArray(duk_context* ctx, std::size_t count);

}  // namespace Duk
}  // namespace BV
