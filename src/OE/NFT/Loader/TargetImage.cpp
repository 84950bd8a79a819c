/*
 * Sizes a grey target picture for feature extraction. PrepareTargetImage drives the other
 * functions: repeated halving does the coarse reduction cheaply, and one bilinear resampling does
 * the remainder, which is always less than a factor of two. Results go to new images, so a source
 * is never overwritten while it is being read.
 */
#include "src/OE/NFT/Loader/TargetImage.h"

#include <algorithm>
#include <cmath>

#include "src/OE/Image/ImageConversions.h"

namespace OE::NFT {

using namespace TargetImageConstants;

namespace {

// Halves go up for the positive sizes used here: 1201 * 0.5 = 600.5 gives 601.
int roundHalfAway(double value) { return static_cast<int>(std::round(value)); }

Image<unsigned char, 1> blurred(const Image<unsigned char, 1>& image) {
    Image<unsigned char, 1> out(image.width, image.height);
    ImageGaussianBlur(image, out);
    return out;
}

}  // namespace

Image<unsigned char, 1> HalveImage(const Image<unsigned char, 1>& image) {
    const int width = roundHalfAway(image.width * 0.5);
    const int height = roundHalfAway(image.height * 0.5);
    Image<unsigned char, 1> out(width, height);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row0 = image.Row(2 * y);
        // Only an odd height needs the limit: with 5 rows, y = 2 reads row 4 and would otherwise
        // read row 5.
        const unsigned char* row1 = image.Row(std::min(2 * y + 1, image.height - 1));
        unsigned char* dst = out.Row(y);
        for (int x = 0; x < width; ++x) {
            const int x0 = 2 * x;
            const int x1 = std::min(2 * x + 1, image.width - 1);
            dst[x] = static_cast<unsigned char>((row0[x0] + row0[x1] + row1[x0] + row1[x1]) / 4);
        }
    }
    return out;
}

Image<unsigned char, 1> ResampleImage(const Image<unsigned char, 1>& image, int width, int height) {
    Image<unsigned char, 1> out(width, height);
    const float rx = static_cast<float>(image.width) / static_cast<float>(width);
    const float ry = static_cast<float>(image.height) / static_cast<float>(height);
    // Centre of the first output pixel in source coordinates. At ry = 2 it is 0.5, halfway between
    // rows 0 and 1, and the next is 2.5.
    float cy = ry * 0.5f - 0.5f;
    for (int y = 0; y < height; ++y, cy += ry) {
        // The limit also keeps error summed up in cy from giving a row past the last.
        const int y0 = std::clamp(static_cast<int>(cy), 0, image.height - 1);
        const int y1 = y0 + 1 < image.height ? y0 + 1 : y0;
        const float fy = cy - static_cast<float>(y0);
        const unsigned char* r0 = image.Row(y0);
        const unsigned char* r1 = image.Row(y1);
        unsigned char* dst = out.Row(y);
        float cx = rx * 0.5f - 0.5f;
        for (int x = 0; x < width; ++x, cx += rx) {
            const int x0 = std::clamp(static_cast<int>(cx), 0, image.width - 1);
            const int x1 = x0 + 1 < image.width ? x0 + 1 : x0;
            const float fx = cx - static_cast<float>(x0);
            const float value = r0[x0] * (1.0f - fy) * (1.0f - fx) + r0[x1] * (1.0f - fy) * fx +
                                r1[x0] * fy * (1.0f - fx) + r1[x1] * fy * fx;
            // The conversion truncates: 25.9 becomes 25.
            dst[x] = static_cast<unsigned char>(std::clamp(value, 0.0f, 255.0f));
        }
    }
    return out;
}

// For example, 5000 x 2500 halves to 2500 x 1250 and 1250 x 625; the factor 600 / 625 = 0.96 then
// gives 1200 x 600.
Image<unsigned char, 1> PrepareTargetImage(Image<unsigned char, 1> image) {
    while (std::min(image.width, image.height) >= HALVE_FROM)
        image = HalveImage(image);
    const int smaller = std::min(image.width, image.height);
    if (smaller > TARGET_SIDE) {
        const double factor = static_cast<double>(TARGET_SIDE) / smaller;
        // Blurred first because bilinear sampling reads just four neighbours and would let fine
        // detail alias.
        image =
            ResampleImage(blurred(image), roundHalfAway(image.width * factor), roundHalfAway(image.height * factor));
    }
    return blurred(image);
}

}  // namespace OE::NFT
