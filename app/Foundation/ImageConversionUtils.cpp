/*
 * Converts pixels between four-byte and three-byte layouts and flips images. convertBGRAToRGBX
 * works on raw rows, choosing for each the widest row routine that the two addresses allow. The
 * QImage functions send RGBA8888 sources through convertRgba8888Rows, which hands a pixel packer
 * either the whole image or one row at a time, and leave other formats to Qt. No state is kept
 * between calls except the cached processor check.
 */
#include "app/Foundation/ImageConversionUtils.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace VCam::ImageConversionUtils {

// The shifts and masks below place channels by their position in the loaded word, so a big-endian
// machine would get them in the wrong order.
static_assert(std::endian::native == std::endian::little, "the word paths assume little-endian pixels");

namespace {

// B G R A in a little-endian word becomes R G B 255.
inline uint32_t swizzle32(uint32_t v) {
    // Bytes 10 20 30 40 (hex) load as 0x40302010; the terms give 0x30, 0x2000, 0x100000 and
    // 0xFF000000, together 0xFF102030, stored as 30 20 10 FF.
    return ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
}

// swizzle32 on two pixels at once. The shifts carry bits across the border between the pixels, and
// the masks drop them, so neither pixel leaks into the other.
inline uint64_t swizzle64(uint64_t v) {
    return ((v >> 16) & 0x000000FF000000FFull) | (v & 0x0000FF000000FF00ull) | ((v & 0x000000FF000000FFull) << 16) |
           0xFF000000FF000000ull;
}

void rowByBytes(const unsigned char* src, unsigned char* dst, int width) {
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
        // All three colours are read before the first write, so a row can be converted onto
        // itself.
        const unsigned char b = src[0], g = src[1], r = src[2];
        dst[0] = r;
        dst[1] = g;
        dst[2] = b;
        dst[3] = 255;
    }
}

// Needs source and destination at the same offset modulo 8: one leading pixel then brings both to
// an 8-byte boundary. With width 6 starting at 4 modulo 8, one pixel goes by bytes, two pairs by
// words and the last by bytes again.
void rowBy64(const unsigned char* src, unsigned char* dst, int width) {
    int x = 0;
    if (reinterpret_cast<uintptr_t>(src) % 8 != 0) {  // both start at 4 modulo 8
        rowByBytes(src, dst, 1);
        src += 4;
        dst += 4;
        x = 1;
    }
    for (; x + 2 <= width; x += 2, src += 8, dst += 8) {
        uint64_t v;
        std::memcpy(&v, src, 8);
        v = swizzle64(v);
        std::memcpy(dst, &v, 8);
    }
    // At most one pixel remains, since the loop stops only when fewer than two are left.
    if (x < width)
        rowByBytes(src, dst, 1);
}

// Serves rows that overlap: each pixel is loaded whole before it is stored, and nothing promises
// the compiler that the buffers are apart.
void rowBy32(const unsigned char* src, unsigned char* dst, int width) {
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
        uint32_t v;
        std::memcpy(&v, src, 4);
        v = swizzle32(v);
        std::memcpy(dst, &v, 4);
    }
}

// Without overlap the compiler may move whole vectors at a time.
void rowBy32Apart(const unsigned char* __restrict src, unsigned char* __restrict dst, int width) {
    for (int x = 0; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, src + 4 * x, 4);
        v = swizzle32(v);
        std::memcpy(dst + 4 * x, &v, 4);
    }
}

// Tests half-open ranges, so rows that merely touch count as apart: 16 bytes at 100 and 16 at 116
// fail the second comparison, 116 < 116. Integers are compared because ordering pointers into
// different buffers is unspecified.
bool overlaps(const unsigned char* a, const unsigned char* b, size_t bytes) {
    const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bytes && pb < pa + bytes;
}

// Makes `destination` an RGB888 image of the source's size, reusing it when it already is one.
void prepareRgb888(const QImage& source, QImage& destination) {
    if (destination.size() != source.size() || destination.format() != QImage::Format_RGB888)
        destination = QImage(source.size(), QImage::Format_RGB888);
}

// `packRow` takes source bytes, a pixel count and destination bytes, and must write exactly three
// bytes per pixel, as a single call may cover every row.
template <class PackRow>
void convertRgba8888Rows(const QImage& source, QImage& destination, PackRow packRow) {
    prepareRgb888(source, destination);
    const int width = source.width(), height = source.height();
    // QImage pads rows to a multiple of four bytes. At width 640 an RGB row is 1920 bytes and has
    // no padding; at 642 it is 1926 bytes in a stride of 1928, so the rows must go one by one.
    const bool packed = source.bytesPerLine() == width * 4 && destination.bytesPerLine() == width * 3;
    if (packed) {
        packRow(source.constBits(), width * height, destination.bits());
        return;
    }
    for (int y = 0; y < height; ++y)
        packRow(source.constScanLine(y), width, destination.scanLine(y));
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step, one byte shuffle dropping the alpha bytes (a frame in about the
// time of a memcpy; byte by byte it takes five). Each step stores 16 bytes for 12, so it
// stops while six pixels are left; returns the pixels it packed.
__attribute__((target("ssse3"))) int packRgbBySsse3(const unsigned char* source, int pixelCount,
                                                    unsigned char* destination) {
    // An index of -1 writes zero: the colours of four pixels fill the first 12 bytes and the last
    // four are filler, which the next step or the caller's loop overwrites.
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int packed = 0;
    // Six pixels have 18 bytes of room, enough for a 16-byte store; five have only 15. For 10
    // pixels the loop runs at 0 and 4 and returns 8, leaving two to the caller.
    for (; packed + 6 <= pixelCount; packed += 4, source += 16, destination += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)), order));
    return packed;
}

// Must be asked before packRgbBySsse3, whose instructions fault on a processor without them. The
// answer is found once and kept.
bool hasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

}  // namespace

void convertBGRAToRGBX(const unsigned char* source, int width, int height, int sourceBytesPerRow,
                       unsigned char* destination) {
    if (width <= 0 || height <= 0)
        return;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        // Widened before multiplying, so that large images do not overflow int.
        const unsigned char* src = source + static_cast<ptrdiff_t>(y) * sourceBytesPerRow;
        unsigned char* dst = destination + static_cast<ptrdiff_t>(y) * rowBytes;
        const auto srcAlign = reinterpret_cast<uintptr_t>(src) % 8, dstAlign = reinterpret_cast<uintptr_t>(dst) % 8;
        // Offsets 4 and 4 take the 64-bit path, 0 and 4 a 32-bit one, and any address that is not
        // a multiple of four goes by bytes.
        if (srcAlign % 4 != 0 || dstAlign % 4 != 0)
            rowByBytes(src, dst, width);
        else if (srcAlign == dstAlign)
            rowBy64(src, dst, width);
        else if (overlaps(src, dst, rowBytes))
            rowBy32(src, dst, width);
        else
            rowBy32Apart(src, dst, width);
    }
}

void convertRGBAToRGB(const unsigned char* source, int pixelCount, unsigned char* destination) {
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (hasSsse3() && pixelCount > 0) {
        i = packRgbBySsse3(source, pixelCount, destination);
        source += 4 * static_cast<ptrdiff_t>(i);
        destination += 3 * static_cast<ptrdiff_t>(i);
    }
#endif
    // Finishes what the vector steps left, or does all the pixels when they did not run and `i` is
    // still 0.
    for (; i < pixelCount; ++i, source += 4, destination += 3) {
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
    }
}

void convertRGBAToBGR(const unsigned char* source, int pixelCount, unsigned char* destination) {
    for (int i = 0; i < pixelCount; ++i, source += 4, destination += 3) {
        destination[0] = source[2];
        destination[1] = source[1];
        destination[2] = source[0];
    }
}

void convertRGBToBGR(unsigned char* pixels, int pixelCount) {
    for (int i = 0; i < pixelCount; ++i, pixels += 3)
        std::swap(pixels[0], pixels[2]);
}

void convertToRGB(const QImage& source, QImage& destination) {
    if (source.format() == QImage::Format_RGB888) {
        // QImage shares pixels on assignment, so nothing is copied until one of the two images is
        // written to.
        destination = source;
    } else if (source.format() == QImage::Format_RGBA8888) {
        convertRgba8888Rows(source, destination, convertRGBAToRGB);
    } else {
        destination = source.convertToFormat(QImage::Format_RGB888);
    }
}

void convertToBGR(const QImage& source, QImage& destination) {
    if (source.format() == QImage::Format_RGBA8888) {
        convertRgba8888Rows(source, destination, convertRGBAToBGR);
        return;
    }
    // Other formats take two steps, to RGB and then a swap of red and blue in place.
    convertToRGB(source, destination);
    // bits() detaches, so a source that shares its pixels keeps them.
    const int width = destination.width();
    // Only rows without padding can be swapped as one run; otherwise the padding would be taken
    // for pixels and shift all that follow.
    if (destination.bytesPerLine() == width * 3) {
        convertRGBToBGR(destination.bits(), width * destination.height());
        return;
    }
    for (int y = 0; y < destination.height(); ++y)
        convertRGBToBGR(destination.scanLine(y), width);
}

void mirrorVertically(QImage& image) {
    const int height = image.height();
    const qsizetype bytes = image.bytesPerLine();
    // Stops at the middle: with height 5, rows 0 and 4 and rows 1 and 3 change places and row 2
    // stays.
    for (int i = 0; i < height / 2; ++i)
        std::swap_ranges(image.scanLine(i), image.scanLine(i) + bytes, image.scanLine(height - 1 - i));
}

}  // namespace VCam::ImageConversionUtils
