/*
 * Checks the one-pass crop and conversion on tiny frames whose pixels can be worked out by hand.
 * Helpers build a flat YCbCr frame and read one pixel back as integers. The cases cover chroma
 * order, turns compared with rotateImage, mirrors combined with a window origin, the RY target,
 * and the difference between a null result and a zero-filled one. Results are raw pointers owned
 * by the caller, so tests that expect an image put it in a unique_ptr at once.
 */
#include "Src/Image/Conversion/internal/CropAndConvert.h"
#include "Src/Image/Conversion/ImageConvertations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace BV::ImageConvertations {
namespace {

ImageObjC yuv(int w, int h, unsigned char luma, unsigned char first, unsigned char second) {
    ImageObjC image(w, h, ColorSpace::YCbCr, false);
    std::memset(image.data, luma, image.firstPlaneSize());
    // The chroma bytes are named by position, not as Cb and Cr, because the tests swap their
    // meaning through cbOffset. The bound i + 1 keeps the second write of a pair inside the plane.
    for (std::uint64_t i = 0; i + 1 < image.additionalDataSize; i += 2) {
        image.additionalData[i] = first;
        image.additionalData[i + 1] = second;
    }
    return image;
}

std::vector<int> pixel(const ImageBase& image, int x, int y) {
    const unsigned char* p = image.data + y * image.bytesPerRow + x * image.bytesPerPixel;
    // Integers make a failed comparison print numbers instead of characters, and the vector's
    // length also checks the bytes per pixel.
    return std::vector<int>(p, p + image.bytesPerPixel);
}

// The first and second chroma bytes are given in memory order; cbOffset tells the conversion which
// of them is Cb.
struct YuvCase {
    unsigned char y, first, second;
    int cbOffset;
    std::vector<int> rgba;
};

class CropYuvToRGBA : public ::testing::TestWithParam<YuvCase> {};

TEST_P(CropYuvToRGBA, ConvertsEveryPixel) {
    const YuvCase& c = GetParam();
    ImageObjC source = yuv(2, 2, c.y, c.first, c.second);
    std::unique_ptr<ImageObjC> out(
        cropAndConvertImageToColorspace(&source, 0, 0, 2, 2, {c.cbOffset}, ColorSpace::RGBA, RectTransform(0)));
    ASSERT_NE(out, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(pixel(*out, x, y), c.rgba);
}

// Chroma 128 is neutral, so the first case returns its luma in all three colours. In the second,
// Cr 255 pushes red to its limit of 255 and lowers green, while the neutral Cb leaves blue at the
// luma value.
INSTANTIATE_TEST_SUITE_P(Values, CropYuvToRGBA,
                         ::testing::Values(YuvCase{128, 128, 128, 0, {128, 128, 128, 255}},
                                           YuvCase{255, 128, 255, 0, {255, 166, 255, 255}},
                                           // The same bytes read as Cr, Cb.
                                           YuvCase{255, 255, 128, 1, {255, 166, 255, 255}}));

TEST(CropAndConvert, TurnedWindowMatchesRotateImage) {
    ImageObjC source(5, 3, ColorSpace::Grayscale, false);
    // Multiplying by 7 gives different values for the first 256 bytes even after the cast to a
    // byte, so a pixel taken from the wrong place shows up.
    for (std::size_t i = 0; i < source.firstPlaneSize(); ++i)
        source.data[i] = static_cast<unsigned char>(i * 7);
    // An odd number of quarter turns exchanges the sides, so the 5 x 3 source becomes 3 x 5 for
    // one and three turns and stays 5 x 3 for two. The window covers the whole turned frame, which
    // makes the two results comparable pixel by pixel.
    for (std::uint32_t turns : {1u, 2u, 3u}) {
        const bool swaps = (turns & 1u) != 0;
        const int w = swaps ? 3 : 5, h = swaps ? 5 : 3;
        ImageObjC rotated(w, h, ColorSpace::Grayscale, true);
        rotateImage(source, rotated, RectTransform(turns));
        std::unique_ptr<ImageObjC> cropped(
            cropAndConvertImageToColorspace(&source, 0, 0, w, h, {}, ColorSpace::Grayscale, RectTransform(turns)));
        ASSERT_NE(cropped, nullptr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(pixel(*cropped, x, y), pixel(rotated, x, y)) << turns << " at " << x << "," << y;
    }
}

TEST(CropAndConvert, MirrorsAndWindowOrigin) {
    ImageObjC source(4, 2, ColorSpace::RGBA, false);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            unsigned char* p = source.data + y * source.bytesPerRow + 4 * x;
            // Red and green hold the pixel's own column and row, so an output pixel tells where it
            // came from.
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = 0;
            p[3] = 9;
        }
    // Mirrored left-right, window from column 1: the first output pixel is source column 2.
    std::unique_ptr<ImageObjC> mirrored(
        cropAndConvertImageToColorspace(&source, 1, 1, 2, 1, {}, ColorSpace::RGBA, RectTransform(8)));
    ASSERT_NE(mirrored, nullptr);
    // The window is counted in the mirrored frame: column 1 of four comes from source column 4 - 1
    // - 1 = 2, and row 1 is unaffected.
    EXPECT_EQ(pixel(*mirrored, 0, 0), (std::vector<int>{2, 1, 0, 9}));
    // Mirrored top-bottom.
    std::unique_ptr<ImageObjC> flipped(
        cropAndConvertImageToColorspace(&source, 0, 0, 1, 1, {}, ColorSpace::RGBA, RectTransform(4)));
    // With two rows, output row 0 comes from source row 2 - 1 - 0 = 1.
    EXPECT_EQ(pixel(*flipped, 0, 0), (std::vector<int>{0, 1, 0, 9}));
}

TEST(CropAndConvert, RedAndLumaFromFourByteLayouts) {
    for (ColorSpace from : {ColorSpace::RGBA, ColorSpace::BGRA}) {
        ImageObjC source(2, 2, from, false);
        for (std::size_t i = 0; i < source.firstPlaneSize(); i += 4) {
            const bool bgr = from == ColorSpace::BGRA;
            // Red sits at byte 2 in BGRA and at byte 0 in RGBA, so both layouts describe the same
            // colour and must give the same result.
            source.data[i + (bgr ? 2 : 0)] = 200;  // red
            source.data[i + 1] = 100;
            source.data[i + (bgr ? 0 : 2)] = 50;
            source.data[i + 3] = 255;
        }
        std::unique_ptr<ImageObjC> ry(
            cropAndConvertImageToColorspace(&source, 0, 0, 2, 2, {}, ColorSpace::RY, RectTransform(0)));
        ASSERT_NE(ry, nullptr);
        // The three products add up to 124.16, which is stored as 124.
        EXPECT_EQ(pixel(*ry, 1, 1), (std::vector<int>{200, 124}));  // 59.76 + 58.68 + 5.72
    }
}

TEST(CropAndConvert, UnsupportedPairsAndWindowsOutsideTheFrame) {
    ImageObjC rgb(4, 4, ColorSpace::RGB, false);
    // A non-zero fill makes sure that the zeros expected further down cannot be copied source
    // pixels.
    std::memset(rgb.data, 50, rgb.firstPlaneSize());
    EXPECT_EQ(cropAndConvertImageToColorspace(&rgb, 0, 0, 2, 2, {}, ColorSpace::BGR, RectTransform(0)), nullptr);
    // An unsupported source for RGBA gives the zero-filled image.
    std::unique_ptr<ImageObjC> zeros(
        cropAndConvertImageToColorspace(&rgb, 0, 0, 2, 2, {}, ColorSpace::RGBA, RectTransform(0)));
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(pixel(*zeros, 1, 1), (std::vector<int>{0, 0, 0, 0}));
    ImageObjC wide(6, 2, ColorSpace::Grayscale, true);
    // 6x2 turned is 2x6: a 6-wide window does not fit.
    EXPECT_EQ(cropAndConvertImageToColorspace(&wide, 0, 0, 6, 2, {}, ColorSpace::Grayscale, RectTransform(1)), nullptr);
    // A negative origin is refused even though the window's size would fit the frame.
    EXPECT_EQ(cropAndConvertImageToColorspace(&wide, -1, 0, 2, 2, {}, ColorSpace::Grayscale, RectTransform(0)),
              nullptr);
    // This window covers the turned 2 x 6 frame exactly, so a window touching the far edges still
    // counts as inside.
    std::unique_ptr<ImageObjC> fits(
        cropAndConvertImageToColorspace(&wide, 0, 0, 2, 6, {}, ColorSpace::Grayscale, RectTransform(1)));
    EXPECT_NE(fits, nullptr);
}

}  // namespace
}  // namespace BV::ImageConvertations
