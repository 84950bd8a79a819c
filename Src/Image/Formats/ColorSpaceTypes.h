#pragma once
// Pixel layouts of the engine's CPU images and textures and the save quality
// levels: the plain values most code names. Their functions (channel counts,
// serialised names, encoder settings) are in ColorSpace.h.

#include <cstdint>

namespace BV {

enum class ColorSpace : std::int32_t {
    Undefined = -1,
    ARGB = 0,
    RGBA = 1,
    RGBY = 2,  // four bytes, the fourth not alpha
    RGB = 3,
    BGR = 4,
    BGRA = 5,
    Red = 6,
    Grayscale = 7,
    YCbCr = 8,  // luma plane plus an interleaved CbCr plane
    RY = 9,
    TwoPlane420 = 10,
    RGBAHalfFloat = 11,
    RGBAFloat = 12,
    DepthStencil = 13,
    RGBAInteger = 14,
};

namespace CompressionQuality {
enum QualityLevel : std::int32_t {
    MaximumCompression = 0,
    LowQuality = 1,
    IntermediateQuality = 2,
    HighQuality = 3,
    MaximumQuality = 4,
};
}  // namespace CompressionQuality

}  // namespace BV
