#pragma once
// Re-encoding of HDR texture files: each byte of an RGB picture stands for a
// linear value from a fixed table; the result is RGBA with the colour scaled
// into 0..255 and the scale in alpha (RGBM-style).

#include <array>
#include <cstddef>
#include <cstdint>

namespace BV::HdrEncoding {

// 256 increasing values from 0 to about 49.28.
const std::array<float, 256>& decodeTable();

// rgb: count pixels of 3 bytes; rgba: count pixels of 4 bytes.
void encodeRgbToRgba(const std::uint8_t* rgb, std::uint8_t* rgba, std::size_t count);

}  // namespace BV::HdrEncoding
