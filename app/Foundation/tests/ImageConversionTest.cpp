/*
 * Checks the pixel format converters against known bytes and against plain per-pixel loops. The
 * raw-pointer converters run over many widths, counts and address offsets, with 0xEE filler behind
 * the output to show writes that go too far. The QImage converters are checked for reuse of the
 * destination's memory, for padded rows and for a source left as it was. The byte patterns in the
 * loops give neighbouring bytes different values, so a swapped channel or a shifted row shows up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/Foundation/ImageConversionUtils.h"

namespace {

using namespace VCam::ImageConversionUtils;

// Reads BGRA rows that start stride bytes apart and returns packed RGBX, so row padding is left
// out. It goes byte by byte and needs no alignment, so one reference serves for every pairing of
// offsets.
std::vector<unsigned char> referenceRGBX(const unsigned char* src, int width, int height, int stride) {
    std::vector<unsigned char> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The stride counts bytes, not pixels: at width 3 and stride 24, the pixel at x 1, y 2
            // starts at byte 2 * 24 + 1 * 4 = 52.
            const unsigned char* p = src + y * stride + x * 4;
            out.insert(out.end(), {p[2], p[1], p[0], 255});
        }
    return out;
}

TEST(ImageConversionTest, OnePixelSwapsAndDropsAlpha) {
    const unsigned char src[] = {10, 20, 30, 40};
    unsigned char dst[4] = {};
    convertBGRAToRGBX(src, 1, 1, 4, dst);
    EXPECT_EQ(std::vector<unsigned char>(dst, dst + 4), (std::vector<unsigned char>{30, 20, 10, 255}));
}

// Every pairing of source and destination offsets takes one of the three ways
// (bytes, 64-bit words, 32-bit words); all must agree with the reference, padded
// rows and odd widths included.
TEST(ImageConversionTest, AllAlignmentsAndPaddedRowsAgree) {
    for (const int width : {1, 2, 3, 7, 16}) {
        const int height = 3;
        // Even widths also change the alignment from row to row: width 2 gives a stride of 20, so
        // an 8-aligned first row is followed by one that is only 4-aligned.
        const int stride = width * 4 + 12;
        // The 16 spare bytes cover up to 7 lost to aligning the base and an offset of up to 5. At
        // least 4 remain, enough for the filler byte read behind the last row.
        std::vector<unsigned char> sourceStore(stride * height + 16), destinationStore(width * 4 * height + 16);
        // 37 is odd, so any 256 consecutive bytes of the pattern differ from each other.
        for (size_t i = 0; i < sourceStore.size(); ++i)
            sourceStore[i] = static_cast<unsigned char>(i * 37 + 11);
        // Row starts 8-aligned from a base that is 8-aligned.
        auto* sourceBase =
            reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(sourceStore.data()) + 7) & ~uintptr_t(7));
        auto* destinationBase = reinterpret_cast<unsigned char*>(
            (reinterpret_cast<uintptr_t>(destinationStore.data()) + 7) & ~uintptr_t(7));
        for (int sourceOffset = 0; sourceOffset <= 5; ++sourceOffset)
            for (int destinationOffset = 0; destinationOffset <= 5; ++destinationOffset) {
                SCOPED_TRACE(testing::Message()
                             << "width " << width << " offsets " << sourceOffset << "/" << destinationOffset);
                const unsigned char* src = sourceBase + sourceOffset;
                unsigned char* dst = destinationBase + destinationOffset;
                // Refilled each round, or bytes left by the round before could pass for new
                // output.
                std::fill(destinationStore.begin(), destinationStore.end(), 0xEE);
                convertBGRAToRGBX(src, width, height, stride, dst);
                EXPECT_EQ(std::vector<unsigned char>(dst, dst + width * 4 * height),
                          referenceRGBX(src, width, height, stride));
                // Nothing written past the packed rows.
                EXPECT_EQ(dst[width * 4 * height], 0xEE);
            }
    }
}

TEST(ImageConversionTest, PackedThreeBytePixels) {
    const unsigned char rgba[] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char out[6];
    convertRGBAToRGB(rgba, 2, out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 6), (std::vector<unsigned char>{1, 2, 3, 5, 6, 7}));
    convertRGBAToBGR(rgba, 2, out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 6), (std::vector<unsigned char>{3, 2, 1, 7, 6, 5}));
    // Works in place on the BGR bytes of the call before, so a second swap must bring back the
    // first result.
    convertRGBToBGR(out, 2);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 6), (std::vector<unsigned char>{1, 2, 3, 5, 6, 7}));
    // A count of zero or less must leave the buffer as it is.
    convertRGBToBGR(out, 0);
    convertRGBToBGR(out, -1);
    EXPECT_EQ(out[0], 1);
}

// Runs of every length through the wide steps and the tail, at unaligned addresses: the
// same bytes as one pixel at a time, and nothing written past the last pixel.
TEST(ImageConversionTest, RgbPackingAgreesAtEveryLengthAndWritesNoFurther) {
    for (int count = 0; count <= 25; ++count)
        for (int offset = 0; offset <= 3; ++offset) {
            SCOPED_TRACE(testing::Message() << count << " pixels at offset " << offset);
            // The source ends right at its last pixel, so a wide read beyond it would leave the
            // vector. The destination has 16 filler bytes there instead.
            std::vector<unsigned char> source(count * 4 + offset), destination(count * 3 + offset + 16, 0xEE);
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = static_cast<unsigned char>(i * 29 + 3);
            std::vector<unsigned char> expected;
            for (int i = 0; i < count; ++i)
                expected.insert(expected.end(), source.begin() + offset + 4 * i, source.begin() + offset + 4 * i + 3);
            convertRGBAToRGB(source.data() + offset, count, destination.data() + offset);
            EXPECT_EQ(
                std::vector<unsigned char>(destination.begin() + offset, destination.begin() + offset + count * 3),
                expected);
            for (size_t i = offset + count * 3; i < destination.size(); ++i)
                ASSERT_EQ(destination[i], 0xEE) << "written at " << i;
        }
}

TEST(ImageConversionTest, ToRgbReusesTheDestinationAndToBgrLeavesTheSource) {
    QImage rgba(1280, 720, QImage::Format_RGBA8888);
    rgba.fill(QColor(10, 20, 30, 40));
    QImage destination;
    convertToRGB(rgba, destination);
    ASSERT_EQ(destination.format(), QImage::Format_RGB888);
    ASSERT_EQ(destination.size(), QSize(1280, 720));
    EXPECT_EQ(destination.pixel(1279, 719), qRgb(10, 20, 30));
    // constBits does not detach the image, so an equal pointer after the second call means the
    // same buffer was written again.
    const uchar* reused = destination.constBits();
    convertToRGB(rgba, destination);
    EXPECT_EQ(destination.constBits(), reused);

    convertToBGR(rgba, destination);
    EXPECT_EQ(destination.constScanLine(0)[0], 30);
    EXPECT_EQ(destination.constScanLine(0)[2], 10);

    QImage rgb(5, 3, QImage::Format_RGB888);  // 15-byte rows padded to 16
    rgb.fill(QColor(1, 2, 3));
    QImage bgr;
    convertToBGR(rgb, bgr);
    EXPECT_EQ(rgb.pixel(4, 2), qRgb(1, 2, 3));
    // The image is still labelled RGB888, so swapped bytes read back as swapped colours.
    EXPECT_EQ(bgr.pixel(4, 2), qRgb(3, 2, 1));

    QImage oddRgba(5, 3, QImage::Format_RGBA8888);
    oddRgba.fill(QColor(7, 8, 9));
    // The source rows are 20 bytes here and the destination rows 15 padded to 16, so each side has
    // to step by its own row length.
    convertToBGR(oddRgba, bgr);
    EXPECT_EQ(bgr.pixel(4, 2), qRgb(9, 8, 7));
}

TEST(ImageConversionTest, MirrorSwapsOuterRowsAndKeepsTheMiddle) {
    QImage image(2, 3, QImage::Format_RGB32);
    // Red holds the original row and green the column: after mirroring, red 2 in row 0 shows the
    // swap, and an unchanged green shows that columns stayed in place.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            image.setPixel(x, y, qRgb(y, x, 0));
    mirrorVertically(image);
    EXPECT_EQ(image.pixel(1, 0), qRgb(2, 1, 0));
    EXPECT_EQ(image.pixel(0, 1), qRgb(1, 0, 0));
    EXPECT_EQ(image.pixel(1, 2), qRgb(0, 1, 0));
}

}  // namespace
