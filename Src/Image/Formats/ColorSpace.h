#pragma once
// Pixel layouts of the engine's CPU images and textures, their serialised
// names, and the save quality levels.

#include <cstdint>
#include <map>
#include <string_view>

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

// Channels, which is also the bytes per pixel of an 8-bit image. Values outside
// 0..14 assert "Undefined colorspace" and give 0; Undefined gives 0 quietly.
int bytesPerPixelOfColorSpace(ColorSpace colorSpace);

namespace Tracking::ColorSpace::Serialization {
const std::map<int, std::string_view>& colorSpaceEnumToStringMap();
const std::map<std::string_view, std::int32_t>& colorSpaceStringToEnumMap();
}  // namespace Tracking::ColorSpace::Serialization

namespace CompressionQuality {
enum QualityLevel : std::int32_t {
    MaximumCompression = 0,
    LowQuality = 1,
    IntermediateQuality = 2,
    HighQuality = 3,
    MaximumQuality = 4,
};
// PNG compression level (0-9) and JPEG quality (0-100) of a level; an unknown
// level throws BV::Exception "Invalid compression quality level".
int valueForOpenCVPNG(QualityLevel level);
int valueForOpenCVJPG(QualityLevel level);
}  // namespace CompressionQuality

}  // namespace BV
