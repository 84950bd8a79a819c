#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"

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

}  // namespace BV::Duk
