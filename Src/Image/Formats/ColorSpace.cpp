/*
 * Answers table lookups about pixel layouts and save quality. The enum values serve as indices or
 * keys, so a change to the enums has to be matched here. The name maps are built on first use and
 * shared from then on.
 */
#include "Src/Image/Formats/ColorSpace.h"

#include "Src/Common/ExceptionBase.h"

#include <array>

namespace BV {

int bytesPerPixelOfColorSpace(ColorSpace colorSpace) {
    // Position equals enum value. YCbCr, value 8, counts 1 because only the luma plane is meant,
    // and the float layouts count channels, not bytes.
    static constexpr std::array<int, 15> CHANNELS{4, 4, 4, 3, 3, 4, 1, 1, 1, 2, 1, 4, 4, 1, 4};
    const auto value = static_cast<std::int32_t>(colorSpace);
    // Undefined (-1) included: a pixel size asked of it is a caller's slip.
    if (value < 0 || value > 14) {
        mAssert(false, "Undefined colorspace");
        return 0;
    }
    return CHANNELS[static_cast<std::size_t>(value)];
}

namespace Tracking::ColorSpace::Serialization {

// Values 10, 13 and 14 have no entry, so a lookup has to cope with a missing name.
const std::map<int, std::string_view>& colorSpaceEnumToStringMap() {
    static const std::map<int, std::string_view> names{
        {-1, "Undefined"}, {0, "ARGB"},           {1, "RGBA"},      {2, "RGBY"},      {3, "RGB"},
        {4, "BGR"},        {5, "BGRA"},           {6, "Red"},       {7, "Grayscale"}, {8, "YCbCr"},
        {9, "RY"},         {11, "RGBAHalfFloat"}, {12, "RGBAFloat"}};
    return names;
}

const std::map<std::string_view, std::int32_t>& colorSpaceStringToEnumMap() {
    // Derived from the other map, so the two cannot drift apart. The views point at string
    // literals, which stay valid for the whole run.
    static const std::map<std::string_view, std::int32_t> values = [] {
        std::map<std::string_view, std::int32_t> byName;
        for (const auto& [value, name] : colorSpaceEnumToStringMap())
            byName.emplace(name, value);
        return byName;
    }();
    return values;
}

}  // namespace Tracking::ColorSpace::Serialization

namespace CompressionQuality {

namespace {
const std::array<int, 2>& qualityRow(QualityLevel level) {
    // Each row holds the PNG level, then the JPEG quality. They run in opposite directions: better
    // quality means less PNG compression, 9 down to 0, but a higher JPEG value, 20 up to 100.
    static const std::array<std::array<int, 2>, 5> TABLE{{{9, 20}, {7, 35}, {5, 75}, {2, 90}, {0, 100}}};
    const auto index = static_cast<std::int32_t>(level);
    // The enum has a fixed underlying type, so a cast integer can hold a value outside the named
    // levels.
    if (index < 0 || index > 4)
        throw Exception("Invalid compression quality level");
    return TABLE[static_cast<std::size_t>(index)];
}
}  // namespace

int valueForOpenCVPNG(QualityLevel level) { return qualityRow(level)[0]; }
int valueForOpenCVJPG(QualityLevel level) { return qualityRow(level)[1]; }

}  // namespace CompressionQuality

}  // namespace BV
