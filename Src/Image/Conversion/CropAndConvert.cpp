/*
 * Cuts a window out of a turned or mirrored image and returns it as a new image, copied as is or
 * converted to RGBA or RY. The window is given in the coordinates of the oriented frame, and
 * OrientationMap takes each output pixel back to its source column and row, so no turned copy is
 * built. Requests that cannot be met return null before anything is allocated.
 */
#include "Src/Image/Conversion/internal/CropAndConvert.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/Formats/ColorSpace.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace BV::ImageConvertations {
namespace {

// Clamping happens before the narrowing, which would otherwise turn 300 into 44. Fractions are
// dropped, not rounded: 254.9 gives 254.
std::uint8_t clampDouble(double value) {
    const auto truncated = static_cast<long>(value);  // toward zero
    return static_cast<std::uint8_t>(std::clamp(truncated, 0L, 255L));
}

// Source position of output (u, v) in the oriented frame.
struct OrientationMap {
    int sourceWidth;
    int sourceHeight;
    bool oddTurns;
    bool hrev;
    bool vrev;

    OrientationMap(const ImageBase& source, RectTransform transform)
        : sourceWidth(source.width), sourceHeight(source.height), oddTurns(transform.swapsAxes()) {
        // A half turn equals both mirrors together, so it toggles both flags. With FLIP_X set as
        // well, the horizontal reversals cancel and only vrev remains.
        const bool halfTurn = transform.quarterTurns() >= 2;
        hrev = halfTurn != ((transform.code & RectTransform::FLIP_X) != 0);
        vrev = halfTurn != ((transform.code & RectTransform::FLIP_Y) != 0);
    }
    int orientedWidth() const { return oddTurns ? sourceHeight : sourceWidth; }
    int orientedHeight() const { return oddTurns ? sourceWidth : sourceHeight; }
    void map(int u, int v, int& column, int& row) const {
        if (!oddTurns) {
            column = hrev ? sourceWidth - 1 - u : u;
            row = vrev ? sourceHeight - 1 - v : v;
        } else {
            // After an odd turn, output columns run along source rows, so hrev acts on the row and
            // vrev on the column. For a 4 x 3 source without reversals, output (0, 0) reads column
            // 0, row 2, the bottom-left pixel: a clockwise quarter turn.
            column = vrev ? sourceWidth - 1 - v : v;
            row = hrev ? u : sourceHeight - 1 - u;
        }
    }
};

// These factors differ slightly from the fixed-point ones in convertNV12ImageToRGBA, so the two
// paths do not give identical bytes.
constexpr double CR_TO_R = 1.370705;
constexpr double CR_TO_G = 0.698001;
constexpr double CB_TO_G = 0.337633;
constexpr double CB_TO_B = 1.732446;

}  // namespace

// The caller owns the returned image.
ImageObjC* cropAndConvertImageToColorspace(const ImageObjC* source, int x, int y, int width, int height,
                                           const AdditionalInfo& info, ColorSpace target, RectTransform transform) {
    if (!source || !source->data)
        return nullptr;
    const ColorSpace from = source->colorSpace;
    const bool same = target == from;
    if (!same && target != ColorSpace::RGBA && target != ColorSpace::RY)
        return nullptr;
    const OrientationMap orientation(*source, transform);
    // Reading outside the frame would run past its pixels: such a window is refused.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > orientation.orientedWidth() ||
        y + height > orientation.orientedHeight())
        return nullptr;

    auto output = std::make_unique<ImageObjC>(width, height, target, true);
    const int sourceBytesPerPixel = same ? bytesPerPixelOfColorSpace(from) : source->bytesPerPixel;
    if (same && from == ColorSpace::Undefined)
        mAssert(false, "Undefined colorspace");
    const std::size_t copyBytes = static_cast<std::size_t>(std::max(sourceBytesPerPixel, 1));
    const std::size_t stride = source->bytesPerRow;
    // Chroma is looked up directly behind the luma rows, with the same stride; additionalData is
    // not consulted, so a YCbCr source must be one contiguous block.
    const unsigned char* chromaPlane = source->data + static_cast<std::size_t>(source->height) * stride;
    // Values other than 1 count as 0, which keeps both cbOffset and 1 - cbOffset inside the
    // two-byte pair.
    const int cbOffset = info.cbOffset == 1 ? 1 : 0;

    for (int i = 0; i < height; ++i) {
        unsigned char* out = output->data + static_cast<std::size_t>(i) * output->bytesPerRow;
        for (int j = 0; j < width; ++j) {
            int column = 0;
            int row = 0;
            orientation.map(x + j, y + i, column, row);
            const unsigned char* pixel =
                source->data + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(column) * copyBytes;
            if (same) {
                std::memcpy(out + static_cast<std::size_t>(j) * copyBytes, pixel, copyBytes);
                continue;
            }
            const auto chroma = [&](int& u, int& v) {
                // Four pixels share one pair: row 5, column 7 reads chroma row 2, bytes 6 and 7.
                const unsigned char* pair =
                    chromaPlane + static_cast<std::size_t>(row / 2) * stride + static_cast<std::size_t>(column & ~1);
                u = pair[cbOffset];
                v = pair[1 - cbOffset];
            };
            if (target == ColorSpace::RGBA) {
                unsigned char* o = out + 4 * static_cast<std::size_t>(j);
                if (from == ColorSpace::Grayscale) {
                    o[0] = o[1] = o[2] = pixel[0];
                    o[3] = 255;
                } else if (from == ColorSpace::YCbCr) {
                    int u = 0, v = 0;
                    chroma(u, v);
                    const double luma = pixel[0];
                    // With luma 100 and v = 228 this is 100 + 137.07, stored as 237.
                    o[0] = clampDouble(luma + CR_TO_R * (v - 128));
                    o[1] = clampDouble(luma - CR_TO_G * (v - 128) - CB_TO_G * (u - 128));
                    o[2] = clampDouble(luma + CB_TO_B * (u - 128));
                    o[3] = 255;
                }
            } else {  // RY
                unsigned char* o = out + 2 * static_cast<std::size_t>(j);
                if (from == ColorSpace::RGBA || from == ColorSpace::BGRA) {
                    const bool bgr = from == ColorSpace::BGRA;
                    const int r = pixel[bgr ? 2 : 0], g = pixel[1], b = pixel[bgr ? 0 : 2];
                    // The first RY byte holds red, the second a weighted brightness; from YCbCr
                    // the stored luma is used directly.
                    o[0] = static_cast<unsigned char>(r);
                    o[1] = clampDouble(0.298822 * r + 0.586815 * g + 0.114363 * b);
                } else if (from == ColorSpace::YCbCr) {
                    int u = 0, v = 0;
                    chroma(u, v);
                    o[0] = clampDouble(pixel[0] + CR_TO_R * (v - 128));
                    o[1] = pixel[0];
                }
            }
        }
    }
    return output.release();
}

}  // namespace BV::ImageConvertations
