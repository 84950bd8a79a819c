/*
 * Creates script typed arrays whose elements native code can reach directly. The memory either
 * belongs to native code, wrapped by makeExternalView and cut off again by detachExternalBuffer
 * when the DukTypedArray is destroyed, or to the engine, as in makeFloatArray. References held by
 * the DukTypedArray keep the script side alive once the stack is cleared.
 */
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

namespace Detail {

namespace {
// Must agree with dukClassName kind by kind, or an array made here would fail the constructor test
// when a script passes it back as an argument.
duk_uint_t bufferObjectFlags(JSArrayType kind) {
    switch (kind) {
        case JSArrayType::Int8: return DUK_BUFOBJ_INT8ARRAY;
        case JSArrayType::Uint8: return DUK_BUFOBJ_UINT8ARRAY;
        case JSArrayType::Uint8Clamped: return DUK_BUFOBJ_UINT8CLAMPEDARRAY;
        case JSArrayType::Int16: return DUK_BUFOBJ_INT16ARRAY;
        case JSArrayType::Uint16: return DUK_BUFOBJ_UINT16ARRAY;
        case JSArrayType::Int32: return DUK_BUFOBJ_INT32ARRAY;
        case JSArrayType::Uint32: return DUK_BUFOBJ_UINT32ARRAY;
        case JSArrayType::Float32: return DUK_BUFOBJ_FLOAT32ARRAY;
        case JSArrayType::Float64: return DUK_BUFOBJ_FLOAT64ARRAY;
        case JSArrayType::Buffer: return DUK_BUFOBJ_NODEJS_BUFFER;
    }
    // Reached only by a value outside the enum; dukClassName falls back to the same Int8 kind.
    return DUK_BUFOBJ_INT8ARRAY;
}
}  // namespace

void makeExternalView(duk_context* ctx, void* data, std::size_t bytes, JSArrayType kind, JsRef& view, JsRef& external) {
    duk_push_external_buffer(ctx);
    // The engine neither copies nor frees this memory; the buffer only points at it.
    duk_config_buffer(ctx, -1, data, bytes);
    duk_dup_top(ctx);
    external = JsRef(ctx);  // takes the copy of the plain buffer
    duk_push_buffer_object(ctx, -1, 0, bytes, bufferObjectFlags(kind));
    view = JsRef(ctx);  // takes the view
    duk_pop(ctx);       // the plain buffer
}

void detachExternalBuffer(JsRef& external) {
    // Arrays built without an external buffer hold an empty reference here and have nothing to
    // detach.
    if (!external.isLive())
        return;
    duk_context* ctx = external.context();
    external.push();
    duk_config_buffer(ctx, -1, nullptr, 0);
    duk_pop(ctx);
}

}  // namespace Detail

std::shared_ptr<DukTypedArray<float>> makeFloatArray(duk_context* ctx, std::size_t count) {
    auto array = std::make_shared<DukTypedArray<float>>();
    const duk_size_t bytes = count * sizeof(float);
    // A fixed buffer is never resized or moved, so the raw pointer stays valid while the buffer is
    // reachable. It must stay on the stack until the view refers to it.
    void* data = duk_push_fixed_buffer(ctx, bytes);  // zero-filled
    duk_push_buffer_object(ctx, -1, 0, bytes, DUK_BUFOBJ_FLOAT32ARRAY);
    array->data = static_cast<float*>(data);
    array->size = bytes;
    array->reference = JsRef(ctx);  // takes the view; it keeps the buffer alive
    duk_pop(ctx);
    return array;
}

}  // namespace BV::Duk
