/*
 * Turns decoded code bytes into an RGBA image: a code kind is mapped to a generator style, the
 * generator writes an SVG document, and the raster step turns that into pixels, which are copied
 * into a new ImageObjC. Failures of the raster step end in a logged error and null, while
 * exceptions of the generator reach the caller. The class has no fields, so a result depends on
 * the arguments alone.
 */
#include "Src/Tracking/Quorcode/QuorcodeRasterizer.h"

#include "Src/Common/Log.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "quorscan/generator/QuorcodeSVGGenerator.h"
#include "quorscan/generator/raster/SvgRaster.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace BV::Tracking::Quorcode {

namespace C = QuorcodeRasterizerConstants;

std::unique_ptr<ImageObjC> QuorcodeRasterizer::rasterizeQuorcode(QuorcodeType type, int version,
                                                                 const std::vector<std::uint8_t>& data,
                                                                 int size) const {
    int style = C::STYLE_18X18;
    switch (type) {
        case QUORCODE_18X18: style = C::STYLE_18X18; break;
        case QUORCODE_10X10: style = C::STYLE_10X10; break;
        case QUORCODE_AVATOON: style = C::STYLE_AVATOON; break;
        default: BV_LOG_ERROR(C::UNKNOWN_TYPE, static_cast<int>(type)); break;
    }
    return rasterizeQuorcode(style, version, data, size);
}

std::unique_ptr<ImageObjC> QuorcodeRasterizer::rasterizeQuorcode(int style, int version,
                                                                 const std::vector<std::uint8_t>& data,
                                                                 int size) const {
    const bool known = style == C::STYLE_18X18 || style == C::STYLE_10X10 || style == C::STYLE_AVATOON;
    if (!known)
        BV_LOG_ERROR(C::UNSUPPORTED_STYLE, style);
    // The generator itself refuses other styles.
    quorscan::generator::QuorcodeSVGGenerator generator(size == 0 ? C::DEFAULT_SIZE : size,
                                                        known ? style : C::STYLE_18X18);
    std::string svg;
    // The switch reads the caller's style, not the replaced one: an unknown style such as 7 falls
    // to the default branch, which fits the 18x18 style given to the constructor.
    switch (style) {
        case C::STYLE_10X10: svg = generator.generateVezozeStyle(version, data); break;
        case C::STYLE_AVATOON: svg = generator.generateAvatoonStyle(version, data); break;
        default: svg = generator.generate(version, data); break;
    }
    // The document's sizes are pixels, so the drawing does not depend on the resolution.
    quorscan::raster::RgbaImage picture;
    // Only the raster step is inside the try, so a version or data that the generator rejects
    // still leaves as its own exception, which the tracker catches.
    try {
        picture = quorscan::raster::rasteriseSvg(svg, 0x00000000u);
    } catch (const std::runtime_error& error) {
        BV_LOG_ERROR(C::UNREADABLE_PICTURE, error.what());
        return nullptr;
    }
    if (picture.width <= 0 || picture.height <= 0) {
        BV_LOG_ERROR(C::UNREADABLE_PICTURE, "empty document");
        return nullptr;
    }
    auto image = std::make_unique<ImageObjC>(picture.width, picture.height, BV::ColorSpace::RGBA, false);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
    // Rows are copied one by one because the image's stride may be larger than a packed row of the
    // picture: 320 pixels take 1280 bytes, whatever bytesPerRow is.
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(image->data + static_cast<std::size_t>(y) * image->bytesPerRow,
                    picture.pixels.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    return image;
}

}  // namespace BV::Tracking::Quorcode
