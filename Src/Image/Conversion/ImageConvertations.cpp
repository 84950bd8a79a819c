/*
 * Converts, turns, mirrors and resizes pixels between two images whose buffers already exist. Most
 * functions wrap both buffers in cv::Mat headers and let OpenCV write straight into the
 * destination, which works only if its size and channel count already fit the result. NV12 to RGBA
 * runs its own fixed-point loop instead and covers the area common to both images. Nothing is
 * returned, and the destination's size and colour space fields are left as they are, so the caller
 * has to set them up correctly.
 */
#include "Src/Image/Conversion/ImageConvertations.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/Formats/ColorSpace.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>

namespace BV::ImageConvertations {
namespace {

// A matrix over the image's first plane (no copy); `rows` overrides the height
// for layouts whose planes follow each other in one block.
cv::Mat matOf(const ImageBase& image, int rows = -1) {
    // The channel count comes from bytesPerPixel alone; the colour space plays no part. The floor
    // of 1 keeps the matrix type valid when that field is 0.
    const int channels = std::max(image.bytesPerPixel, 1);
    return cv::Mat(rows < 0 ? image.height : rows, image.width, CV_8UC(channels), image.data,
                   static_cast<std::size_t>(image.bytesPerRow));
}

bool hasPixels(const ImageBase& image) { return image.data != nullptr && image.width > 0 && image.height > 0; }

// cvtColor into a wrapped destination: when the destination's size or type do
// not fit, OpenCV writes a private buffer and the destination stays unchanged.
void convert(const cv::Mat& source, const ImageBase& destination, int code, int destinationRows = -1) {
    // cvtColor throws on an empty source, so that case ends here.
    if (source.empty() || !hasPixels(destination))
        return;
    cv::Mat target = matOf(destination, destinationRows);
    cv::cvtColor(source, target, code);
}

void convert(const ImageBase& source, const ImageBase& destination, int code) {
    if (hasPixels(source))
        convert(matOf(source), destination, code);
}

// Undefined layouts are a caller's fault; they assert and are left alone
// (nothing says how many bytes their pixels have).
bool hasKnownLayout(const ImageBase& image) {
    const int bytes = bytesPerPixelOfColorSpace(image.colorSpace);
    if (image.colorSpace == ColorSpace::Undefined || bytes == 0) {
        mAssert(false, "Undefined colorspace");
        return false;
    }
    return true;
}

// Only the pixel size is compared, so RGBA and BGRA pass as the same layout and the channel order
// is carried over unchanged.
bool sameLayout(const ImageBase& source, const ImageBase& destination) {
    return hasPixels(source) && hasPixels(destination) && source.bytesPerPixel == destination.bytesPerPixel;
}

inline std::uint8_t clampByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

void convertNV12ImageToRGB(const ImageBase& source, ImageBase& destination, const ImageBase*) {
    // NV12 is handed over as one single-channel matrix: 480 luma rows plus 240 chroma rows make
    // 720, so chroma must follow the luma with the same stride. OpenCV requires an even width and
    // a row count divisible by 3, which an even height provides.
    if (hasPixels(source))
        convert(matOf(source, source.height * 3 / 2), destination, cv::COLOR_YUV2RGB_NV12);
}

void convertNV12ImageToRGBA(const ImageBase& luma, ImageBase& destination, const ImageBase* chroma) {
    // Declared at function level because chroma may point to it until the last row is written.
    ImageBase ownPlane;
    if (!chroma) {
        ownPlane = luma.imageFromAdditionalDataPlane();
        chroma = &ownPlane;
    }
    if (!hasPixels(luma) || !hasPixels(destination) || chroma->data == nullptr || destination.bytesPerPixel != 4)
        return;
    const int width = std::min(luma.width, destination.width);
    const int height = std::min(luma.height, destination.height);
    const int chromaWidth = chroma->width;
    const int chromaHeight = chroma->height;
    // Full-range BT.601 in 16.16 fixed point; luma clamped to 1..255.
    constexpr int CR_TO_R = 91881;   // 1.402
    constexpr int CB_TO_G = 22554;   // 0.344136
    constexpr int CR_TO_G = 46802;   // 0.714136
    constexpr int CB_TO_B = 116130;  // 1.772
    constexpr int HALF = 1 << 15;
    // Two pixels share one chroma pair; the chroma terms are worked out once.
    const auto writePixel = [](std::uint8_t* out, int luma, int red, int green, int blue) {
        // Adding HALF before the shift rounds to nearest. Luma 100 with cr = 100 gives (6553600 +
        // 9188100 + 32768) >> 16 = 240. The largest sums stay near 31.5 million, well inside an
        // int, and clampByte handles results outside 0..255. A luma of 0 is treated as 1.
        const int scaled = std::max(luma, 1) << 16;
        out[0] = clampByte((scaled + red + HALF) >> 16);
        out[1] = clampByte((scaled + green + HALF) >> 16);
        out[2] = clampByte((scaled + blue + HALF) >> 16);
        out[3] = 255;
    };
    // An odd width rounds up: 5 columns with 3 chroma pairs take 3 passes, the last writing one
    // pixel. Columns beyond the available chroma are not written.
    const int pairs = std::min((width + 1) / 2, chromaWidth);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* lumaRow = luma.data + static_cast<std::size_t>(y) * luma.bytesPerRow;
        // With an odd height the last luma row may have no chroma row of its own and reuses the
        // last one: for 5 rows over 2 chroma rows, y = 4 reads row 1.
        const int chromaY = std::min(y / 2, chromaHeight - 1);
        const std::uint8_t* chromaRow = chroma->data + static_cast<std::size_t>(chromaY) * chroma->bytesPerRow;
        std::uint8_t* out = destination.data + static_cast<std::size_t>(y) * destination.bytesPerRow;
        for (int pair = 0; pair < pairs; ++pair) {
            const int cb = chromaRow[2 * pair] - 128;
            const int cr = chromaRow[2 * pair + 1] - 128;
            const int red = CR_TO_R * cr;
            const int green = -CB_TO_G * cb - CR_TO_G * cr;
            const int blue = CB_TO_B * cb;
            const int x = 2 * pair;
            writePixel(out + 4 * x, lumaRow[x], red, green, blue);
            if (x + 1 < width)
                writePixel(out + 4 * (x + 1), lumaRow[x + 1], red, green, blue);
        }
    }
}

void convertBGRAImageToRGBA(const ImageBase& source, ImageBase& destination) {
    convert(source, destination, cv::COLOR_BGRA2RGBA);
}

void convertRGBImageToNV12(const ImageBase& source, ImageBase& destination, const ImageBase*) {
    if (hasPixels(source))
        convert(matOf(source), destination, cv::COLOR_RGB2YUV_YV12, destination.height * 3 / 2);
}

void convertRGBAImageToGrayscale(const ImageBase& source, ImageBase& destination) {
    convert(source, destination, cv::COLOR_RGBA2GRAY);
}
// OpenCV fills the added alpha with 255, here and in convertGrayscaleImageToRGBA.
void convertRGBImageToRGBA(const ImageBase& source, ImageBase& destination) {
    convert(source, destination, cv::COLOR_RGB2RGBA);
}
void convertRGBAImageToRGB(const ImageBase& source, ImageBase& destination) {
    convert(source, destination, cv::COLOR_RGBA2RGB);
}
void convertRGBImageToGrayscale(const ImageBase& source, ImageBase& destination) {
    convert(source, destination, cv::COLOR_RGB2GRAY);
}
void convertBGRAImageToGrayscale(const ImageBase& source, ImageBase& destination) {
    convert(source, destination, cv::COLOR_BGRA2GRAY);
}
void convertBGRImageToGrayscale(const ImageBase& source, ImageBase& destination) {
    convert(source, destination, cv::COLOR_BGR2GRAY);
}
void convertGrayscaleImageToRGB(const ImageBase& source, ImageBase& destination) {
    convert(source, destination, cv::COLOR_GRAY2RGB);
}
void convertGrayscaleImageToRGBA(const ImageBase& source, ImageBase& destination) {
    convert(source, destination, cv::COLOR_GRAY2RGBA);
}

void rotateImage(const ImageBase& source, ImageBase& destination, RectTransform transform) {
    const std::uint32_t turns = transform.quarterTurns();
    // Zero turns leaves the destination untouched rather than copying, and also keeps turns - 1
    // below from indexing outside FLAGS.
    if (turns == 0 || !hasKnownLayout(source) || !sameLayout(source, destination))
        return;
    const bool swaps = (turns & 1u) != 0;
    const int turnedWidth = swaps ? source.height : source.width;
    const int turnedHeight = swaps ? source.width : source.height;
    // The size has to match exactly, 480 x 640 for a quarter turn of 640 x 480; otherwise
    // cv::rotate would allocate its own buffer and the result would be lost.
    if (destination.width != turnedWidth || destination.height != turnedHeight)
        return;
    static constexpr cv::RotateFlags FLAGS[] = {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180,
                                                cv::ROTATE_90_COUNTERCLOCKWISE};
    cv::Mat target = matOf(destination);
    cv::rotate(matOf(source), target, FLAGS[turns - 1]);
}

void mirrorImage(const ImageBase& source, ImageBase& destination, RectTransform transform) {
    if (!hasKnownLayout(source) || !sameLayout(source, destination) || source.width != destination.width ||
        source.height != destination.height)
        return;
    // FLIP_X alone picks the axis: set mirrors left to right, clear mirrors top to bottom. Quarter
    // turns in the transform are not applied here.
    const bool leftRight = (transform.code & RectTransform::FLIP_X) != 0;
    cv::Mat target = matOf(destination);
    cv::flip(matOf(source), target, leftRight ? 1 : 0);
}

void resizeImage(const ImageBase& source, ImageBase& destination, bool highQuality) {
    if (!hasKnownLayout(source) || !sameLayout(source, destination))
        return;
    int interpolation = cv::INTER_LINEAR;
    // Only the widths decide: 800 to 400 averages areas, 400 to 800 uses Lanczos, and equal widths
    // count as shrinking.
    if (highQuality)
        interpolation = destination.width <= source.width ? cv::INTER_AREA : cv::INTER_LANCZOS4;
    cv::Mat target = matOf(destination);
    // Passing the target's own size makes OpenCV derive both scale factors from it and write into
    // the wrapped pixels.
    cv::resize(matOf(source), target, target.size(), 0, 0, interpolation);
}

}  // namespace BV::ImageConvertations
