#pragma once
// Value kinds of scene data; the binary form stores one in front of every entry.

#include <cstdint>

namespace BV::Diorel::Primitives {

enum class DataType : uint16_t {
    None = 0,
    Bool = 1,
    Int32 = 2,
    Float = 3,
    String = 4,
    Double = 5,
    UInt32 = 6,
    Vec2f = 7,
    Vec3f = 8,
    Vec4f = 9,
    Matrix3 = 10,
    Matrix4 = 11,
    Quaternion = 12,
    Texture2D = 13,
    Object = 14,
    Array = 15,
    Int64 = 16,
    UInt64 = 17,
    Matrix2 = 22,
    Vec4b = 23,
    InternedString = 24,
    TextureRect = 25,
    Texture2DArray = 26,
    Texture3D = 27,
    TextureCubemap = 28,
    Texture2DUInt = 29,
    Texture2DInt = 30,
};

namespace DataTypeLimits {
constexpr uint16_t MAX_VALID = 30;
}

}  // namespace BV::Diorel::Primitives
