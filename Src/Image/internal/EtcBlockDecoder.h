#pragma once
// Decoding of single ETC1/ETC2 colour blocks and EAC alpha blocks (4x4 pixels)
// into RGBA bytes. Pixel (x, y) of a block lands at rgba[(y * 4 + x) * 4].

#include <cstdint>

namespace BV::Etc {

constexpr int BLOCK_PIXELS = 16;

// An 8-byte ETC2 RGB block (ETC1 blocks are a subset). With punchThrough the
// block is read as ETC2 RGB8 with 1-bit alpha. Alpha is 255 unless a
// punch-through pixel is transparent (then all four bytes are 0).
void decodeColorBlock(const std::uint8_t* block, std::uint8_t* rgba, bool punchThrough);

// An 8-byte EAC alpha block; writes only the alpha byte of every pixel.
void decodeAlphaBlock(const std::uint8_t* block, std::uint8_t* rgba);

}  // namespace BV::Etc
