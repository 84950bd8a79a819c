#pragma once
// Half-precision floats in model payloads: 2 bytes, little-endian. Encoding saturates
// at ±65504 and rounds half up on the first dropped bit.

#include <cstdint>

namespace BV::IO {

class BinaryStream;

struct Float16 {};

std::uint16_t encode(Float16, float value);
float decode(Float16, std::uint16_t half);
std::size_t serialize(BinaryStream& stream, Float16, float value);
// False when the 2 bytes are not there; the output is then unchanged.
bool deserialize(BinaryStream& stream, Float16, float& value);

}  // namespace BV::IO
