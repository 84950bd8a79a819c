#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"

#include <duktape.h>

namespace BV::Duk {

const char* dukClassName(JSArrayType type) {
    switch (type) {
        case JSArrayType::Uint8: return "Uint8Array";
        case JSArrayType::Uint8Clamped: return "Uint8ClampedArray";
        case JSArrayType::Int16: return "Int16Array";
        case JSArrayType::Uint16: return "Uint16Array";
        case JSArrayType::Int32: return "Int32Array";
        case JSArrayType::Uint32: return "Uint32Array";
        case JSArrayType::Float32: return "Float32Array";
        case JSArrayType::Float64: return "Float64Array";
        case JSArrayType::Buffer: return "Buffer";
        default: return "Int8Array";
    }
}

std::shared_ptr<DukTypedArray<float>> makeFloatArray(duk_context* ctx, std::size_t count) {
    auto array = std::make_shared<DukTypedArray<float>>();
    const duk_size_t bytes = count * sizeof(float);
    void* data = duk_push_fixed_buffer(ctx, bytes);  // zero-filled
    duk_push_buffer_object(ctx, -1, 0, bytes, DUK_BUFOBJ_FLOAT32ARRAY);
    array->data = static_cast<float*>(data);
    array->size = bytes;
    array->reference = JsRef(ctx);  // takes the view; it keeps the buffer alive
    duk_pop(ctx);
    return array;
}

}  // namespace BV::Duk
