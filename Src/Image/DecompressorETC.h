#pragma once
// CPU decoding of ETC1/ETC2 images for contexts that cannot sample them.
// Blocks are read in row-major block order; the output is tightly packed
// (RGB: 3 bytes a pixel, the two RGBA forms: 4). Data shorter than the image
// needs fails without writing.

#include <cstddef>
#include <cstdint>

namespace BV {

class DecompressorETC {
public:
    static bool decompressETC2_RGB(const std::uint8_t* data, std::size_t size, std::uint8_t* out, int width,
                                   int height);
    static bool decompressETC2_RGB_A1(const std::uint8_t* data, std::size_t size, std::uint8_t* out, int width,
                                      int height);
    static bool decompressETC2_RGBA(const std::uint8_t* data, std::size_t size, std::uint8_t* out, int width,
                                    int height);
};

}  // namespace BV
