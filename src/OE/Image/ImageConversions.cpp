/*
 * Converts pixels between luma with half-size chroma, RGBA and grey, and derives turned, blurred,
 * gradient and summed images from them. The public functions check sizes before they write a
 * pixel, then walk the images row by row through their strides, writing into buffers the caller
 * made. Conversions and blur compute in float and truncate to bytes, so the order of the terms and
 * the point of truncation are part of the result. The blur runs as two passes through a byte
 * buffer, and its vector and scalar kernels are written to agree, so the choice between them does
 * not show in the output.
 */
#include "src/OE/Image/ImageConversions.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OE {
namespace {

void require(bool condition, const char* what) {
    if (!condition)
        throw std::invalid_argument(what);
}

template <class A, int CA, class B, int CB>
bool sameSize(const Image<A, CA>& a, const Image<B, CB>& b) {
    return a.width == b.width && a.height == b.height;
}

// Clamps first because converting a float outside the byte range is undefined. The fraction is
// dropped: 254.9 becomes 254.
unsigned char clampToByte(float value) { return static_cast<unsigned char>(std::clamp(value, 0.0f, 255.0f)); }

// The five weights W0, W1, W2, W1, W0 add up to 1, so a blurred value cannot pass 255 and needs no
// clamp. All are multiples of 1/16, so the products and sums of bytes are exact in float.
constexpr float W0 = 0.0625f;
constexpr float W1 = 0.25f;
constexpr float W2 = 0.375f;

// Truncates instead of rounding: taps 0, 0, 10, 0, 0 give 3.75 and so 3, while five taps of 200
// give 200 again.
unsigned char blurTap(float a, float b, float c, float d, float e) {
    return static_cast<unsigned char>((((W0 * a + W1 * b) + W2 * c) + W1 * d) + W0 * e);
}

#if defined(__SSE2__)
// The blur of sixteen pixels from their five taps, in the scalar order.
void blurSixteen(const unsigned char* a, const unsigned char* b, const unsigned char* c, const unsigned char* d,
                 const unsigned char* e, unsigned char* out) {
    // Interleaving with zero widens unsigned bytes to 16 and then 32 bits without sign extension.
    const __m128i zero = _mm_setzero_si128();
    const __m128 weights[5] = {_mm_set1_ps(W0), _mm_set1_ps(W1), _mm_set1_ps(W2), _mm_set1_ps(W1), _mm_set1_ps(W0)};
    const unsigned char* taps[5] = {a, b, c, d, e};
    __m128 sums[4];
    for (int t = 0; t < 5; ++t) {
        // Unaligned loads are required, as the horizontal pass hands in pointers one pixel apart.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[t]));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        // The four groups keep pixel order: group 0 holds pixels 0 to 3 and group 3 holds pixels
        // 12 to 15.
        const __m128 values[4] = {
            _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)),
            _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero))};
        for (int g = 0; g < 4; ++g) {
            const __m128 term = _mm_mul_ps(weights[t], values[g]);
            // The first tap starts each sum and later taps are added in turn, which is the order
            // of the brackets in blurTap.
            sums[g] = t == 0 ? term : _mm_add_ps(sums[g], term);
        }
    }
    // The cvtt form truncates like the scalar cast; the plain cvt form would round and give
    // different pixels. The sums lie in 0..255, so neither pack saturates, and both keep the pixel
    // order.
    const __m128i first = _mm_packs_epi32(_mm_cvttps_epi32(sums[0]), _mm_cvttps_epi32(sums[1]));
    const __m128i second = _mm_packs_epi32(_mm_cvttps_epi32(sums[2]), _mm_cvttps_epi32(sums[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
}
#else
// Stands in where SSE2 is absent; the callers step by sixteen pixels in either case.
void blurSixteen(const unsigned char* a, const unsigned char* b, const unsigned char* c, const unsigned char* d,
                 const unsigned char* e, unsigned char* out) {
    for (int i = 0; i < 16; ++i)
        out[i] = blurTap(a[i], b[i], c[i], d[i], e[i]);
}
#endif
// Must equal the number of pixels blurSixteen reads from each tap and writes.
constexpr int LANES = 16;

}  // namespace

// Each chroma pair colours a block of 2 x 2 luma pixels. Larger luma or RGBA images are accepted,
// and their pixels beyond twice the chroma size are left as they were.
void YUVtoRGBA(const Image<unsigned char, 1>& yImage, const Image<unsigned char, 2>& uv,
               Image<unsigned char, 4>& rgba) {
    require(yImage.width >= 2 * uv.width && yImage.height >= 2 * uv.height && rgba.width >= 2 * uv.width &&
                rgba.height >= 2 * uv.height,
            "YUVtoRGBA: images smaller than twice the chroma plane");
    for (int j = 0; j < uv.height; ++j) {
        const unsigned char* chroma = uv.Row(j);
        for (int i = 0; i < uv.width; ++i) {
            // Chroma is stored around 128, so 128 means no colour. With luma 100, U 128 and V 228,
            // v is 100 and the pixel becomes red 240, green 28 (from 28.9), blue 100.
            const float u = static_cast<float>(chroma[2 * i]) - 128.0f;
            const float v = static_cast<float>(chroma[2 * i + 1]) - 128.0f;
            for (int dy = 0; dy < 2; ++dy) {
                const unsigned char* luma = yImage.Row(2 * j + dy);
                unsigned char* out = rgba.Row(2 * j + dy);
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * i + dx;
                    const float y = static_cast<float>(luma[x]);
                    out[4 * x + 0] = clampToByte(y + 1.4f * v);
                    out[4 * x + 1] = clampToByte(y + (-0.711f * v - 0.343f * u));
                    out[4 * x + 2] = clampToByte(y + 1.765f * u);
                    out[4 * x + 3] = 255;
                }
            }
        }
    }
}

// Luma is written for each pixel, while the chroma of a 2 x 2 block is averaged into one pair.
// Alpha is not read.
void RGBAtoYUV(const Image<unsigned char, 4>& rgba, Image<unsigned char, 1>& yImage, Image<unsigned char, 2>& uv) {
    require(yImage.width >= 2 * uv.width && yImage.height >= 2 * uv.height && rgba.width >= 2 * uv.width &&
                rgba.height >= 2 * uv.height,
            "RGBAtoYUV: images smaller than twice the chroma plane");
    for (int j = 0; j < uv.height; ++j) {
        unsigned char* chroma = uv.Row(j);
        for (int i = 0; i < uv.width; ++i) {
            float uSum = 0.0f;
            float vSum = 0.0f;
            for (int dy = 0; dy < 2; ++dy) {
                const unsigned char* in = rgba.Row(2 * j + dy);
                unsigned char* luma = yImage.Row(2 * j + dy);
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * i + dx;
                    const float r = in[4 * x];
                    const float g = in[4 * x + 1];
                    const float b = in[4 * x + 2];
                    // The weights add up to 1 and the inputs are not negative, so just the top
                    // needs a limit, against float rounding.
                    luma[x] = static_cast<unsigned char>(std::min((0.587f * g + 0.299f * r) + 0.114f * b, 255.0f));
                    // The offset of 128 is added for each of the four pixels, and the division by
                    // 4 below brings it back to a single 128.
                    uSum += 0.5f * b + (-0.331f * g - 0.169f * r) + 128.0f;
                    vSum += 0.5f * r - 0.419f * g - 0.081f * b + 128.0f;
                }
            }
            // The clamp is needed at full colour: a block of pure red 255 averages to V = 127.5 +
            // 128 = 255.5, which becomes 255, with U at 84.
            chroma[2 * i] = clampToByte(uSum * 0.25f);
            chroma[2 * i + 1] = clampToByte(vSum * 0.25f);
        }
    }
}

// Converts the top left part of the source that the destination covers, ignoring alpha. The luma
// weights are those of RGBAtoYUV but the terms are added in another order, so rounding before the
// truncation may differ.
void RGBA8toMono8(const Image<unsigned char, 4>& rgba, Image<unsigned char, 1>& grey) {
    require(rgba.width >= grey.width && rgba.height >= grey.height, "RGBA8toMono8: source smaller than destination");
    for (int y = 0; y < grey.height; ++y) {
        const unsigned char* in = rgba.Row(y);
        unsigned char* out = grey.Row(y);
        for (int x = 0; x < grey.width; ++x)
            out[x] = static_cast<unsigned char>(
                0.114f * static_cast<float>(in[4 * x + 2]) +
                (0.587f * static_cast<float>(in[4 * x + 1]) + 0.299f * static_cast<float>(in[4 * x])));
    }
}

// Repeats the grey value in three channels and makes the pixel opaque, over the top left part of
// the source that the destination covers.
void Mono8ToRGBA8(const Image<unsigned char, 1>& grey, Image<unsigned char, 4>& rgba) {
    require(grey.width >= rgba.width && grey.height >= rgba.height, "Mono8ToRGBA8: source smaller than destination");
    for (int y = 0; y < rgba.height; ++y) {
        const unsigned char* in = grey.Row(y);
        unsigned char* out = rgba.Row(y);
        for (int x = 0; x < rgba.width; ++x) {
            out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = in[x];
            out[4 * x + 3] = 255;
        }
    }
}

namespace {
// Sends each source pixel to the place target returns for it. The callers' size checks keep those
// places inside the destination. The two images must not share a buffer, or pixels would be
// overwritten before they are read.
template <class Target>
void rotate(const Image<unsigned char, 4>& source, Image<unsigned char, 4>& destination, Target target) {
    for (int y = 0; y < source.height; ++y) {
        const unsigned char* in = source.Row(y);
        for (int x = 0; x < source.width; ++x) {
            const auto [dx, dy] = target(x, y);
            std::memcpy(destination.Row(dy) + 4 * dx, in + 4 * x, 4);
        }
    }
}
}  // namespace

void ImageRotate90(const Image<unsigned char, 4>& source, Image<unsigned char, 4>& destination) {
    require(destination.width == source.height && destination.height == source.width,
            "ImageRotate90: destination is not the turned size");
    const int h = source.height;
    // For a source 3 wide and 2 high, pixel (0, 0) goes to (1, 0), the top right corner of the 2 x
    // 3 result.
    rotate(source, destination, [h](int x, int y) { return std::pair{h - 1 - y, x}; });
}

void ImageRotate180(const Image<unsigned char, 4>& source, Image<unsigned char, 4>& destination) {
    require(sameSize(source, destination), "ImageRotate180: destination is not the source size");
    const int w = source.width;
    const int h = source.height;
    // Pixel (0, 0) lands on (w - 1, h - 1), the opposite corner.
    rotate(source, destination, [w, h](int x, int y) { return std::pair{w - 1 - x, h - 1 - y}; });
}

void ImageRotate270(const Image<unsigned char, 4>& source, Image<unsigned char, 4>& destination) {
    require(destination.width == source.height && destination.height == source.width,
            "ImageRotate270: destination is not the turned size");
    const int w = source.width;
    // For a source 3 wide and 2 high, pixel (0, 0) goes to (0, 2), the bottom left corner of the 2
    // x 3 result.
    rotate(source, destination, [w](int x, int y) { return std::pair{y, w - 1 - x}; });
}

void ImageGradient(const Image<unsigned char, 1>& source, Image<float, 1>& gx, Image<float, 1>& gy) {
    require(sameSize(source, gx) && sameSize(source, gy), "ImageGradient: outputs are not the source size");
    const int w = source.width;
    const int h = source.height;
    // Lets the border pixels use the same difference as the inner ones. In a row 10, 20 the
    // horizontal gradients are 20 - 0 = 20 and 0 - 10 = -10.
    auto at = [&](int x, int y) -> float {
        return x < 0 || y < 0 || x >= w || y >= h ? 0.0f : static_cast<float>(source.Row(y)[x]);
    };
    for (int y = 0; y < h; ++y) {
        float* outX = gx.Row(y);
        float* outY = gy.Row(y);
        const bool innerRow = y > 0 && y < h - 1;
        const unsigned char* row = source.Row(y);
        for (int x = 0; x < w; ++x) {
            // Inner pixels have all four neighbours, so they can skip the bounds tests in at.
            if (innerRow && x > 0 && x < w - 1) {
                outX[x] = static_cast<float>(row[x + 1]) - static_cast<float>(row[x - 1]);
                outY[x] = static_cast<float>(source.Row(y + 1)[x]) - static_cast<float>(source.Row(y - 1)[x]);
            } else {
                outX[x] = at(x + 1, y) - at(x - 1, y);
                outY[x] = at(x, y + 1) - at(x, y - 1);
            }
        }
    }
}

void ImageGradient(const Image<unsigned char, 1>& source, const Rect& rect, Image<float, 1>& gx, Image<float, 1>& gy) {
    // The whole image goes to the other overload, which handles the borders but demands outputs of
    // exactly the source size.
    if (rect.x == 0 && rect.y == 0 && rect.width == source.width && rect.height == source.height) {
        ImageGradient(source, gx, gy);
        return;
    }
    // The margin guarantees real neighbours, so the loop below has no bounds tests. In a source 10
    // wide, x = 1 with width 8 passes (9 <= 9) and reads columns 0 to 9. The sums are 64-bit so
    // that a huge rectangle cannot overflow past the check.
    require(rect.width >= 0 && rect.height >= 0 && rect.x >= 1 && rect.y >= 1 &&
                std::int64_t{rect.x} + rect.width <= std::int64_t{source.width} - 1 &&
                std::int64_t{rect.y} + rect.height <= std::int64_t{source.height} - 1,
            "ImageGradient: the rectangle must keep one pixel from every edge");
    // Outputs may be larger than the rectangle; the surplus pixels are not touched.
    require(gx.width >= rect.width && gx.height >= rect.height && gy.width >= rect.width && gy.height >= rect.height,
            "ImageGradient: outputs smaller than the rectangle");
    for (int i = 0; i < rect.height; ++i) {
        const int y = rect.y + i;
        const unsigned char* row = source.Row(y);
        const unsigned char* above = source.Row(y - 1);
        const unsigned char* below = source.Row(y + 1);
        float* outX = gx.Row(i);
        float* outY = gy.Row(i);
        for (int j = 0; j < rect.width; ++j) {
            const int x = rect.x + j;
            outX[j] = static_cast<float>(row[x + 1]) - static_cast<float>(row[x - 1]);
            outY[j] = static_cast<float>(below[x]) - static_cast<float>(above[x]);
        }
    }
}

void ImageGaussianBlur(const Image<unsigned char, 1>& source, Image<unsigned char, 1>& destination) {
    // The horizontal pass's picture, released when the blur ends.
    std::vector<unsigned char> horizontalPass;
    ImageGaussianBlur(source, destination, horizontalPass);
}

void ImageGaussianBlur(const Image<unsigned char, 1>& source, Image<unsigned char, 1>& destination,
                       std::vector<unsigned char>& horizontalPass) {
    require(sameSize(source, destination), "ImageGaussianBlur: destination is not the source size");
    const int w = source.width;
    const int h = source.height;
    if (w == 0 || h == 0)
        return;
    // Rows are packed w bytes apart whatever the stride of the images. A vector that already has
    // the capacity is not reallocated, and old contents are overwritten.
    horizontalPass.resize(static_cast<std::size_t>(w) * h);
    unsigned char* const horizontal = horizontalPass.data();
    auto clampX = [w](int x) { return std::clamp(x, 0, w - 1); };
    // The source is read completely in this pass and not again, so source and destination may be
    // the same image.
    for (int y = 0; y < h; ++y) {
        const unsigned char* in = source.Row(y);
        unsigned char* out = horizontal + static_cast<std::size_t>(y) * w;
        auto scalar = [&](int x) {
            out[x] = blurTap(in[clampX(x - 2)], in[clampX(x - 1)], in[x], in[clampX(x + 1)], in[clampX(x + 2)]);
        };
        int x = 0;
        // The first two columns have taps left of the row, which clampX turns into column 0.
        for (; x < std::min(2, w); ++x)
            scalar(x);
        // Vector lanes while all five taps of sixteen pixels are inside the row.
        for (; x + LANES + 2 <= w; x += LANES)
            blurSixteen(in + x - 2, in + x - 1, in + x, in + x + 1, in + x + 2, out + x);
        // Finishes the right edge. With w = 20, columns 0 and 1 are scalar, one vector step covers
        // 2 to 17 because 2 + 18 <= 20, and 18 and 19 end here.
        for (; x < w; ++x)
            scalar(x);
    }
    // Repeats the first and last rows for taps above and below the picture.
    auto rowAt = [&](int y) { return horizontal + static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * w; };
    for (int y = 0; y < h; ++y) {
        const unsigned char* r0 = rowAt(y - 2);
        const unsigned char* r1 = rowAt(y - 1);
        const unsigned char* r2 = rowAt(y);
        const unsigned char* r3 = rowAt(y + 1);
        const unsigned char* r4 = rowAt(y + 2);
        unsigned char* out = destination.Row(y);
        int x = 0;
        // The taps lie in other rows of the same columns, so vectors can start at column 0 and
        // need no side margin.
        for (; x + LANES <= w; x += LANES)
            blurSixteen(r0 + x, r1 + x, r2 + x, r3 + x, r4 + x, out + x);
        for (; x < w; ++x)
            out[x] = blurTap(r0[x], r1[x], r2[x], r3[x], r4[x]);
    }
}

void IntegralImage(const Image<unsigned char, 1>& source, Image<unsigned int, 1>& output) {
    require(sameSize(source, output), "IntegralImage: output is not the source size");
    for (int y = 0; y < source.height; ++y) {
        const unsigned char* in = source.Row(y);
        unsigned int* out = output.Row(y);
        // The first row has no row above, so it is a plain running sum.
        if (y == 0) {
            unsigned int running = 0;
            for (int x = 0; x < source.width; ++x)
                out[x] = running += in[x];
            continue;
        }
        const unsigned int* above = output.Row(y - 1);
        if (source.width > 0)
            out[0] = above[0] + in[0];
        // The sum to the left and the sum above both contain the area up and left of the pixel, so
        // that area is subtracted once. For rows 1 2 and 3 4 the first output row is 1 3 and the
        // second is 4 and 4 + 4 + 3 - 1 = 10. Sums wrap modulo 2^32; up to 16,843,009 pixels of
        // 255 fit.
        for (int x = 1; x < source.width; ++x)
            out[x] = out[x - 1] + in[x] + above[x] - above[x - 1];
    }
}

}  // namespace OE
