#pragma once
// Draws a decoded scannable code back into the picture of the printed code
// (the code scanner's SVG generator, drawn by librsvg): the pattern the
// marker tracker learns. Not for two threads at once.

#include "Src/Tracking/Parameters/QuorcodeParameters.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace BV {
class ImageObjC;
}

namespace BV::Tracking::Quorcode {

namespace QuorcodeRasterizerConstants {
constexpr int DEFAULT_SIZE = 320;
// Generator styles by code kind.
constexpr int STYLE_18X18 = 0;
constexpr int STYLE_10X10 = 3;
constexpr int STYLE_AVATOON = 6;
constexpr const char* UNKNOWN_TYPE = "Unknown quorcode type %d\n";
constexpr const char* UNSUPPORTED_STYLE = "Unsupported quorcode type %d, defaulting to 18x18\n";
constexpr const char* UNREADABLE_PICTURE = "[Tracking][Quorcode] The code's picture could not be drawn: %s\n";
}  // namespace QuorcodeRasterizerConstants

class QuorcodeRasterizer {
public:
    // An unknown type is logged and drawn as an 18x18 code. size 0 is DEFAULT_SIZE.
    std::unique_ptr<ImageObjC> rasterizeQuorcode(QuorcodeType type, int version, const std::vector<std::uint8_t>& data,
                                                 int size) const;
    // A square RGBA (straight alpha) picture of the generator's size; null, with an error
    // logged, when the generator's document cannot be drawn. The generator's
    // quorscan::IllegalArgumentException for a rejected version or data passes on.
    std::unique_ptr<ImageObjC> rasterizeQuorcode(int style, int version, const std::vector<std::uint8_t>& data,
                                                 int size) const;
};

}  // namespace BV::Tracking::Quorcode
