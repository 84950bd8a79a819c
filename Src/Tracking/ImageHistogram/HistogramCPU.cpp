/*
 * Samples an image on a fixed grid and counts each sample's three colour bytes and their mean in
 * the inherited bins. The layout and size checks come before any pixel is read, and the cumulative
 * counts are built once the whole grid has been sampled.
 */
#include "Src/Tracking/ImageHistogram/HistogramCPU.h"

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <algorithm>
#include <optional>

namespace BV {

namespace {

// Offsets of the three bytes counted as red, green and blue: the first three
// of a pixel that has them, else the one grey or luma byte for all three.
struct Offsets {
    int first;
    int second;
    int third;
};

std::optional<Offsets> offsetsOf(const ImageObjC& image) {
    // Checked before the colour space, so a wide enough pixel is accepted whatever its format.
    if (image.bytesPerPixel >= 3)
        return Offsets{0, 1, 2};
    switch (image.colorSpace) {
        case ColorSpace::Grayscale:
        case ColorSpace::YCbCr:  // the luma plane
            return Offsets{0, 0, 0};
        default: return std::nullopt;
    }
}

}  // namespace

HistogramCPU::HistogramCPU(std::uint32_t size, std::uint32_t width, std::uint32_t height)
    : Histogram(size, width, height) {}

bool HistogramCPU::compute(const ImageObjC* image, std::shared_ptr<TextureBase>) {
    // Clearing comes before the checks so that a rejected image leaves zeros, not the previous
    // frame's counts.
    clear();
    if (!image)
        return false;
    const auto offsets = offsetsOf(*image);
    // The order matters: the offsets are dereferenced only once known to exist. The row length is
    // compared in 64 bits so that width times pixel size cannot overflow.
    if (!offsets || !image->data || image->width <= 0 || image->height <= 0 || image->bytesPerPixel <= 0 ||
        std::max({offsets->first, offsets->second, offsets->third}) >= image->bytesPerPixel ||
        image->bytesPerRow <
            static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->bytesPerPixel))
        return false;
    if (getSize() < 256)  // a byte must have a bin
        return false;

    const std::uint64_t imageWidth = static_cast<std::uint64_t>(image->width);
    const std::uint64_t imageHeight = static_cast<std::uint64_t>(image->height);
    const std::uint64_t stride = static_cast<std::uint64_t>(image->bytesPerRow);
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(image->bytesPerPixel);
    for (std::uint32_t column = 0; column < getWidth(); ++column) {
        // Multiplying before dividing spreads the samples evenly and stays below the width: for
        // 640 pixels and 256 columns, column 255 reads x = 637. An image 64 wide has each pixel
        // column read four times.
        const std::uint64_t x = imageWidth * column / getWidth();
        for (std::uint32_t row = 0; row < getHeight(); ++row) {
            const std::uint64_t y = imageHeight * row / getHeight();
            const unsigned char* pixel = image->data + y * stride + x * pixelBytes;
            const unsigned b0 = pixel[offsets->first];
            const unsigned b1 = pixel[offsets->second];
            const unsigned b2 = pixel[offsets->third];
            ++bins_[b0][index(Channel::Red)];
            ++bins_[b1][index(Channel::Green)];
            ++bins_[b2][index(Channel::Blue)];
            // The mean is truncated, so 10, 11, 11 counts in bin 10. It cannot exceed 255.
            ++bins_[(b0 + b1 + b2) / 3][index(Channel::Intensity)];
        }
    }
    computeCDF();
    return true;
}

}  // namespace BV
