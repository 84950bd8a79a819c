/*
 * Lets a test run a whole decode in one call and then look at single pixels. decodeBytes builds a
 * fresh decoder and passes it to decodeWith, which a test can also call on a decoder it keeps, to
 * decode again or look at its state. The size and colour space from the header shape the output
 * buffer, so the header must succeed before pixels are read. The two flags in the result tell how
 * far the run came, and tests check them before they touch the data.
 */
#pragma once
// Runs a decoder the way the loader does: header, a target made from it, pixels.

#include <gtest/gtest.h>

#include <vector>

#include "Src/Image/IO/ImageDecoder.h"
#include "Src/Image/Formats/ColorSpace.h"

namespace BV::ImageIO::Testing {

struct Decoded {
    bool header = false;
    bool pixels = false;
    Decoder::HeaderInfo info;
    ColorSpace colorSpace = ColorSpace::Undefined;
    std::vector<std::uint8_t> data;
    std::size_t bytesPerRow = 0;

    // There is no bounds check: the pixels must have been decoded and (x, y) must lie inside the
    // image. In a 5-pixel-wide RGB image, (2, 1) is at byte 1 * 15 + 2 * 3 = 21.
    const std::uint8_t* pixel(int x, int y) const {
        return data.data() + y * bytesPerRow + x * bytesPerPixelOfColorSpace(colorSpace);
    }
};

inline DecodeTarget plainTarget(std::vector<std::uint8_t>& buffer, int width, int height, ColorSpace colorSpace) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixelOfColorSpace(colorSpace);
    // The fill value makes bytes that a decoder left unwritten stand out. The target points into
    // this buffer, so it is valid only until the buffer is resized or assigned again.
    buffer.assign(rowBytes * height, 0xEE);
    DecodeTarget target;
    target.data = buffer.data();
    target.width = width;
    target.height = height;
    target.bytesPerRow = rowBytes;
    target.colorSpace = colorSpace;
    return target;
}

// Over the decoder's own readPixels, so that any buffer can be the target.
template <class D>
Decoded decodeWith(D& decoder) {
    Decoded out;
    out.header = decoder.readHeader(out.info);
    if (!out.header)
        return out;
    // A header may report something other than a plain colour space. The run then stops with
    // header true, pixels false and no data.
    const auto* colorSpace = out.info.format.getIf<ColorSpace>();
    if (colorSpace == nullptr)
        return out;
    out.colorSpace = *colorSpace;
    const DecodeTarget target =
        plainTarget(out.data, static_cast<int>(out.info.width), static_cast<int>(out.info.height), out.colorSpace);
    out.bytesPerRow = target.bytesPerRow;
    out.pixels = decoder.readPixels(target);
    return out;
}

template <class D>
Decoded decodeBytes(std::vector<std::uint8_t> bytes, bool forceRGB = false) {
    D decoder;
    // Set before the header is read, because the header already reports the colour space that this
    // flag changes.
    decoder.forceRGB = forceRGB;
    decoder.setDataSource(std::move(bytes));
    return decodeWith(decoder);
}

}  // namespace BV::ImageIO::Testing
