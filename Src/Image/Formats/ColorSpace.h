#pragma once
// The functions of the pixel layouts and save quality levels: channel counts,
// serialised names and encoder settings.

#include <cstdint>
#include <map>
#include <string_view>

#include "Src/Image/Formats/ColorSpaceTypes.h"

namespace BV {

// Channels, which is also the bytes per pixel of an 8-bit image. Values outside
// 0..14 assert "Undefined colorspace" and give 0; Undefined gives 0 quietly.
int bytesPerPixelOfColorSpace(ColorSpace colorSpace);

namespace Tracking::ColorSpace::Serialization {
const std::map<int, std::string_view>& colorSpaceEnumToStringMap();
const std::map<std::string_view, std::int32_t>& colorSpaceStringToEnumMap();
}  // namespace Tracking::ColorSpace::Serialization

namespace CompressionQuality {
// PNG compression level (0-9) and JPEG quality (0-100) of a level; an unknown
// level throws BV::Exception "Invalid compression quality level".
int valueForOpenCVPNG(QualityLevel level);
int valueForOpenCVJPG(QualityLevel level);
}  // namespace CompressionQuality

}  // namespace BV
