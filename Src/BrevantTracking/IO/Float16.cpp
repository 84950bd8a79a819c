#include "Src/BrevantTracking/IO/Float16.h"

#include <cstring>

#include "Src/BrevantTracking/IO/BinaryStream.h"

namespace BV::IO {

std::uint16_t encode(Float16, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    std::uint32_t sign = (bits >> 16) & 0x8000u;
    std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = (bits >> 13) & 0x3FFu;
    if (exponent == 0)
        return static_cast<std::uint16_t>(sign | mantissa);
    if (exponent == 255)
        return static_cast<std::uint16_t>(sign | mantissa | 0x7C00u);
    std::int32_t e = static_cast<std::int32_t>(exponent) - 112;
    if (exponent <= 112) {
        e = 0;
        mantissa = 1;
    } else if (e > 30) {
        e = 30;
        mantissa = 0x3FF;
    }
    std::uint32_t result = (static_cast<std::uint32_t>(e) << 10) | mantissa | sign;
    if ((bits & 0x1000u) && !(e == 30 && mantissa == 0x3FF))
        ++result;
    return static_cast<std::uint16_t>(result);
}

float decode(Float16, std::uint16_t half) {
    std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t exponentPart = exponent == 31 ? 0x7F800000u : exponent == 0 ? 0u : (exponent << 23) + 0x38000000u;
    std::uint32_t bits = sign | (mantissa << 13) | exponentPart;
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

std::size_t serialize(BinaryStream& stream, Float16 tag, float value) {
    std::uint16_t half = encode(tag, value);
    unsigned char bytes[2] = {static_cast<unsigned char>(half & 0xFF), static_cast<unsigned char>(half >> 8)};
    return stream.writeBuffer(bytes, 2, 1);
}

bool deserialize(BinaryStream& stream, Float16 tag, float& value) {
    unsigned char bytes[2];
    if (stream.readBuffer(bytes, 2, 1) != 1)
        return false;
    value = decode(tag, static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
    return true;
}

}  // namespace BV::IO
