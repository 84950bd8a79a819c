/*
 * Tests the pixel conversions on small images whose expected bytes can be derived by hand.
 * Geometry tests use numbered images, in which a pixel stores its own coordinates, so a corner of
 * the result reveals which source pixel landed there. Colour tests use flat images and compare
 * single pixels, with a tolerance of one where rounding matters. Several tests fill the
 * destination with a marker value first, to show that a call which does not apply writes nothing.
 */
#include "Src/Image/Conversion/ImageConvertations.h"
#include "Src/Image/Conversion/ImageDownscaleRotator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace BV {
namespace {

using ImageConvertations::mirrorImage;
using ImageConvertations::rotateImage;

// A w x h image whose pixel (x, y) holds (x, y, 10 * x + y, 200) in its first
// bytes, in rows padded to `padding` spare bytes.
ImageBase numberedImage(int w, int h, ColorSpace colorSpace, int padding = 0) {
    // This first construction serves to learn the bytes per pixel; initialize then gives the image
    // the padded buffer made below.
    ImageBase image(w, h, colorSpace, true);
    const int bpp = image.bytesPerPixel;
    // With padding 3, four RGB pixels take 4 * 3 + 3 = 15 bytes per row, so code that assumes
    // tightly packed rows would read shifted pixels.
    const std::uint64_t stride = static_cast<std::uint64_t>(w * bpp + padding);
    auto* pixels = new unsigned char[stride * h]();
    // The image takes over the buffer, and the release callable uses delete[] to match the new[]
    // above.
    image.initialize(w, h, colorSpace, pixels, stride, ImageBase::Deallocator([](unsigned char* p) { delete[] p; }),
                     nullptr, 0, false);
    const std::array<int, 4> pattern{0, 0, 0, 200};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c) {
                // A pixel keeps as many of these values as it has bytes: RY holds only x and y,
                // RGB also 10 * x + y. The colour space must not have more than four bytes per
                // pixel.
                const int values[4] = {x, y, 10 * x + y, pattern[3]};
                pixels[y * stride + x * bpp + c] = static_cast<unsigned char>(values[c]);
            }
    return image;
}

const unsigned char* pixelAt(const ImageBase& image, int x, int y) {
    // Widening before the multiplication keeps the offset from being computed in int.
    return image.data + static_cast<std::size_t>(y) * image.bytesPerRow +
           static_cast<std::size_t>(x) * image.bytesPerPixel;
}

// (x, y) coordinates stored in the first two bytes of a numbered pixel.
std::pair<int, int> origin(const ImageBase& image, int x, int y) {
    // At least two bytes per pixel are needed here, which is why one-byte images have a turn test
    // of their own.
    const unsigned char* p = pixelAt(image, x, y);
    return {p[0], p[1]};
}

// The pairs name the source coordinates expected in the first and the last pixel of the turned
// image.
struct TurnCase {
    ColorSpace colorSpace;
    std::uint32_t code;
    std::pair<int, int> topLeftFrom;
    std::pair<int, int> bottomRightFrom;
};

class RotateImage : public ::testing::TestWithParam<TurnCase> {};

TEST_P(RotateImage, TurnsClockwiseWithStridesHonoured) {
    const TurnCase& c = GetParam();
    // The source rows carry three spare bytes while the destination has its own row length, so
    // both strides have to be used correctly.
    ImageBase source = numberedImage(4, 2, c.colorSpace, 3);
    const bool swaps = (c.code & 1u) != 0;
    ImageBase destination(swaps ? 2 : 4, swaps ? 4 : 2, c.colorSpace, true);
    rotateImage(source, destination, RectTransform(c.code));
    // Two opposite corners are enough to tell the quarter turns apart, and the last one also
    // depends on the destination's stride.
    EXPECT_EQ(origin(destination, 0, 0), c.topLeftFrom);
    EXPECT_EQ(origin(destination, destination.width - 1, destination.height - 1), c.bottomRightFrom);
}

// In a 4 x 2 source, one clockwise turn brings the bottom-left pixel (0, 1) to the top left and
// the top-right pixel (3, 0) to the bottom right. Three turns exchange these two, and two turns
// start from (3, 1).
INSTANTIATE_TEST_SUITE_P(
    Layouts, RotateImage,
    ::testing::Values(TurnCase{ColorSpace::RGBA, 1, {0, 1}, {3, 0}}, TurnCase{ColorSpace::RGBA, 2, {3, 1}, {0, 0}},
                      TurnCase{ColorSpace::RGBA, 3, {3, 0}, {0, 1}}, TurnCase{ColorSpace::RGB, 1, {0, 1}, {3, 0}},
                      TurnCase{ColorSpace::RGB, 3, {3, 0}, {0, 1}}, TurnCase{ColorSpace::RY, 1, {0, 1}, {3, 0}},
                      // The mirror bits do not matter to a turn.
                      TurnCase{ColorSpace::BGRA, 1 | 4 | 8, {0, 1}, {3, 0}}));

TEST(RotateImage, NoTurnOrWrongSizeLeavesDestinationUntouched) {
    ImageBase source = numberedImage(4, 2, ColorSpace::RGBA);
    ImageBase same(4, 2, ColorSpace::RGBA, false);
    // The marker 77 does not occur in the numbered source, whose bytes are 0 to 31 and 200, so any
    // copied pixel would be noticed.
    std::memset(same.data, 77, same.firstPlaneSize());
    rotateImage(source, same, RectTransform(0));
    rotateImage(source, same, RectTransform(1));  // would need 2 x 4
    for (std::size_t i = 0; i < same.firstPlaneSize(); ++i)
        ASSERT_EQ(same.data[i], 77) << i;
}

TEST(RotateImage, OneBytePixelsTurn) {
    ImageBase source(3, 2, ColorSpace::Grayscale, true);
    const unsigned char values[] = {1, 2, 3, 4, 5, 6};
    // Rows are copied one at a time because the image's row length may be larger than its three
    // pixels.
    for (int y = 0; y < 2; ++y)
        std::memcpy(source.data + y * source.bytesPerRow, values + 3 * y, 3);
    ImageBase destination(2, 3, ColorSpace::Grayscale, true);
    rotateImage(source, destination, RectTransform(1));
    // 4 1 / 5 2 / 6 3
    EXPECT_EQ(destination.data[0], 4);
    EXPECT_EQ(destination.data[1], 1);
    // The last row is reached through bytesPerRow, since a row of two pixels may be padded as
    // well.
    EXPECT_EQ(destination.data[2 * destination.bytesPerRow + 0], 6);
    EXPECT_EQ(destination.data[2 * destination.bytesPerRow + 1], 3);
}

// The expected pair is the source pixel that must arrive at the top left of the mirrored image.
struct MirrorCase {
    std::uint32_t code;
    std::pair<int, int> topLeftFrom;
};

class MirrorImage : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(MirrorImage, FlipsAboutOneAxis) {
    // These layouts have four, three and two bytes per pixel; a mirror that moved bytes instead of
    // whole pixels would break the stored coordinates.
    for (ColorSpace colorSpace : {ColorSpace::RGBA, ColorSpace::RGB, ColorSpace::RY}) {
        ImageBase source = numberedImage(4, 2, colorSpace, 1);
        ImageBase destination(4, 2, colorSpace, true);
        mirrorImage(source, destination, RectTransform(GetParam().code));
        EXPECT_EQ(origin(destination, 0, 0), GetParam().topLeftFrom) << static_cast<int>(colorSpace);
    }
}

// For a 4 x 2 image, left-right brings (3, 0) to the top left and top-bottom brings (0, 1). A
// result of (3, 1) for both bits would mean that two mirrors had been applied.
INSTANTIATE_TEST_SUITE_P(Bits, MirrorImage,
                         ::testing::Values(MirrorCase{8, {3, 0}},      // left-right
                                           MirrorCase{4, {0, 1}},      // top-bottom
                                           MirrorCase{4 | 8, {3, 0}},  // both bits: left-right only
                                           MirrorCase{0, {0, 1}}));    // neither: top-bottom

TEST(ResizeImage, ScalesToTheDestinationAndKeepsFlatColour) {
    for (bool highQuality : {false, true}) {
        // From 8 x 6, the first size shrinks and the second one grows, so together with the
        // quality flag both directions are run in both modes.
        for (ImageSize size : {ImageSize{2, 2}, ImageSize{16, 12}}) {
            ImageBase source(8, 6, ColorSpace::RGBA, false);
            for (std::size_t i = 0; i < source.firstPlaneSize(); i += 4) {
                source.data[i] = 10;
                source.data[i + 1] = 20;
                source.data[i + 2] = 30;
                source.data[i + 3] = 40;
            }
            ImageBase destination(size.width, size.height, ColorSpace::RGBA, true);
            ImageConvertations::resizeImage(source, destination, highQuality);
            // The last pixel is checked because a resize filter reaches past the image border
            // there, and a badly handled border would alter the flat colour.
            const unsigned char* last = pixelAt(destination, size.width - 1, size.height - 1);
            EXPECT_EQ(std::vector<int>(last, last + 4), (std::vector<int>{10, 20, 30, 40}));
        }
    }
}

// The steps form a chain in which each conversion reads what the previous one wrote, so their
// order matters.
TEST(ColourConversions, ConvertIntoMatchingDestinations) {
    ImageBase bgra(2, 2, ColorSpace::BGRA, false);
    for (std::size_t i = 0; i < bgra.firstPlaneSize(); i += 4) {
        bgra.data[i] = 1;
        bgra.data[i + 1] = 2;
        bgra.data[i + 2] = 3;
        bgra.data[i + 3] = 4;
    }
    ImageBase rgba(2, 2, ColorSpace::RGBA, true);
    ImageConvertations::convertBGRAImageToRGBA(bgra, rgba);
    // Blue and red change places while green and alpha stay: (1, 2, 3, 4) becomes (3, 2, 1, 4).
    EXPECT_EQ(std::vector<int>(rgba.data, rgba.data + 4), (std::vector<int>{3, 2, 1, 4}));

    ImageBase rgb(2, 2, ColorSpace::RGB, true);
    ImageConvertations::convertRGBAImageToRGB(rgba, rgb);
    EXPECT_EQ(std::vector<int>(rgb.data, rgb.data + 3), (std::vector<int>{3, 2, 1}));
    ImageConvertations::convertRGBImageToRGBA(rgb, rgba);
    // This byte still held 4 from the first conversion, so 255 shows that alpha is written and not
    // left over.
    EXPECT_EQ(rgba.data[3], 255);

    ImageBase gray(2, 2, ColorSpace::Grayscale, false);
    std::memset(gray.data, 90, gray.firstPlaneSize());
    ImageConvertations::convertGrayscaleImageToRGBA(gray, rgba);
    EXPECT_EQ(std::vector<int>(rgba.data, rgba.data + 4), (std::vector<int>{90, 90, 90, 255}));
}

TEST(ColourConversions, DestinationOfAnotherSizeIsLeftUnchanged) {
    ImageBase rgba(4, 4, ColorSpace::RGBA, true);
    // One missing column is enough for a mismatch, and the sevens must survive the call.
    ImageBase gray(3, 4, ColorSpace::Grayscale, false);
    std::memset(gray.data, 7, gray.firstPlaneSize());
    ImageConvertations::convertRGBAImageToGrayscale(rgba, gray);
    for (std::size_t i = 0; i < gray.firstPlaneSize(); ++i)
        ASSERT_EQ(gray.data[i], 7);
}

// An NV12 frame of one colour: Y everywhere, one (Cb, Cr) pair everywhere.
ImageBase flatNV12(int w, int h, unsigned char luma, unsigned char cb, unsigned char cr) {
    ImageBase image(w, h, ColorSpace::YCbCr, false);
    std::memset(image.data, luma, image.firstPlaneSize());
    // The pairs are written to the additional plane, Cb first; stopping at i + 1 keeps a trailing
    // single byte from causing a write past the end.
    for (std::uint64_t i = 0; i + 1 < image.additionalDataSize; i += 2) {
        image.additionalData[i] = cb;
        image.additionalData[i + 1] = cr;
    }
    return image;
}

struct Nv12Case {
    unsigned char y, cb, cr;
    std::array<int, 3> rgb;
};

class NV12ToRGBA : public ::testing::TestWithParam<Nv12Case> {};

TEST_P(NV12ToRGBA, FullRangeBT601) {
    const Nv12Case& c = GetParam();
    ImageBase frame = flatNV12(4, 4, c.y, c.cb, c.cr);
    ImageBase rgba(4, 4, ColorSpace::RGBA, true);
    // No chroma image is passed, so the conversion has to find the chroma in the frame's
    // additional plane.
    ImageConvertations::convertNV12ImageToRGBA(frame, rgba);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const unsigned char* p = pixelAt(rgba, x, y);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p[k], c.rgb[k], 1) << x << "," << y << " channel " << k;
            EXPECT_EQ(p[3], 255);
        }
}

// With Y 128 and Cr 228, Cr lies 100 above neutral: red is 128 + 140.2, limited to 255, green is
// 128 - 71.4, about 57, and blue stays 128. With Cb 28, blue is 128 - 177.2, limited to 0, and
// green rises by 34.4 to 162.
INSTANTIATE_TEST_SUITE_P(Colours, NV12ToRGBA,
                         ::testing::Values(Nv12Case{255, 128, 128, {255, 255, 255}},
                                           Nv12Case{0, 128, 128, {1, 1, 1}},  // luma floor is 1
                                           Nv12Case{76, 85, 255, {254, 0, 0}}, Nv12Case{128, 128, 228, {255, 57, 128}},
                                           Nv12Case{128, 28, 128, {128, 162, 0}}));

TEST(NV12ToRGB, ChromaFollowsTheLumaRows) {
    ImageBase frame = flatNV12(4, 4, 235, 128, 128);
    ImageBase rgb(4, 4, ColorSpace::RGB, true);
    ImageConvertations::convertNV12ImageToRGB(frame, rgb);
    // Video range stretches 16..235 to 0..255, so (235 - 16) * 255 / 219 = 255; neutral chroma
    // adds no colour.
    EXPECT_NEAR(rgb.data[0], 255, 1);  // video range: 235 is white
}

TEST(RGBToNV12, WritesLumaThenChromaBlock) {
    ImageBase rgb(4, 4, ColorSpace::RGB, false);
    std::memset(rgb.data, 255, rgb.firstPlaneSize());
    ImageBase block(4, 4, ColorSpace::Grayscale, false);
    // Six rows of four bytes hold 16 luma bytes, then four V and four U bytes. The image is
    // declared with the four luma rows only, so the storage itself must have room for the chroma
    // behind them.
    std::vector<unsigned char> storage(4 * 6, 0);
    block.initialize(4, 4, ColorSpace::Grayscale, storage.data(), 4,
                     ImageBase::Deallocator(&ImageBase::doNothingDeallocator), nullptr, 0, false);
    ImageConvertations::convertRGBImageToNV12(rgb, block);
    EXPECT_NEAR(storage[0], 235, 1);
    // White has neutral chroma, 128. Index 16 is the first V byte and 23 the last U byte, and
    // since the storage began as zeros, both ends of the chroma block are shown to be written.
    EXPECT_NEAR(storage[16], 128, 1);
    EXPECT_NEAR(storage[23], 128, 1);
}

}  // namespace
}  // namespace BV
