/*
 * Pins down how colour conversion behaves from the outside: which converter class the factory
 * picks for a source and target layout, and what pixels, sizes, log lines and exceptions that
 * converter then produces. The factory part is a table of pairs run through one parameterised
 * test. The other tests build small synthetic images with the helpers here, push them through a
 * converter and inspect the output. They also fix two properties of memory use that callers can
 * notice: a converter hands out the same output object again for an equal size, and luma may be
 * borrowed from the input.
 */
#include "Src/Image/Conversion/ImageConvertor.h"

#include "Src/Common/ExceptionBase.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>
#include <vector>

namespace BV {
namespace {

struct ChoiceCase {
    ColorSpace source;
    ColorSpace target;
    // Points at a type_info from typeid, which lives until the program ends, so the table can hold
    // the bare pointer.
    const std::type_info* kind;  // null: no converter
};

class ConverterChoice : public ::testing::TestWithParam<ChoiceCase> {};

// The same test covers pairs with and without a converter: a null kind expects a null result and
// returns early, before anything dereferences the converter.
TEST_P(ConverterChoice, PicksTheClassForThePair) {
    const auto converter = ImageConvertorBase::createImageConvertorForColorspaces(GetParam().source, GetParam().target);
    if (!GetParam().kind) {
        EXPECT_EQ(converter, nullptr);
        return;
    }
    ASSERT_NE(converter, nullptr);
    // typeid reports the dynamic class only for an expression of polymorphic class type, hence the
    // reference. Applied to the pointer itself it would name the pointer type, whichever class was
    // chosen.
    const ImageConvertorBase& chosen = *converter;
    EXPECT_EQ(typeid(chosen), *GetParam().kind);
}

// Support depends on direction: BGRA to RGBA has a converter while RGBA to BGRA has none. The null
// entries matter as much as the others, since they show that an unsupported pair is reported by a
// null pointer and not by an exception.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ConverterChoice,
    ::testing::Values(ChoiceCase{ColorSpace::RGBA, ColorSpace::RGBA, &typeid(ImageConvertorSameColorspace)},
                      ChoiceCase{ColorSpace::YCbCr, ColorSpace::YCbCr, &typeid(ImageConvertorSameColorspace)},
                      ChoiceCase{ColorSpace::RGBY, ColorSpace::Grayscale, &typeid(ImageConvertorRGBAtoGray)},
                      ChoiceCase{ColorSpace::RGBY, ColorSpace::RGBA, &typeid(ImageConvertorRGBYtoRGBA)},
                      ChoiceCase{ColorSpace::RGBY, ColorSpace::RGB, nullptr},
                      ChoiceCase{ColorSpace::YCbCr, ColorSpace::RGBA, &typeid(ImageConvertorYuv2RGBA)},
                      ChoiceCase{ColorSpace::YCbCr, ColorSpace::Grayscale, &typeid(ImageConvertorYuv2Gray)},
                      ChoiceCase{ColorSpace::YCbCr, ColorSpace::RGB, nullptr},
                      ChoiceCase{ColorSpace::BGR, ColorSpace::Grayscale, &typeid(ImageConvertorRGBxToGray)},
                      ChoiceCase{ColorSpace::BGRA, ColorSpace::Grayscale, &typeid(ImageConvertorRGBxToGray)},
                      ChoiceCase{ColorSpace::ARGB, ColorSpace::Grayscale, nullptr},
                      ChoiceCase{ColorSpace::BGRA, ColorSpace::RGBA, &typeid(ImageConvertorBGRAtoRGBA)},
                      ChoiceCase{ColorSpace::RGBA, ColorSpace::BGRA, nullptr},
                      ChoiceCase{ColorSpace::Grayscale, ColorSpace::BGR, &typeid(ImageConvertorGray2RGBx)},
                      ChoiceCase{ColorSpace::Grayscale, ColorSpace::ARGB, nullptr},
                      ChoiceCase{ColorSpace::ARGB, ColorSpace::RGBA, nullptr}));

// Fills the image with one repeated pixel. The pixel must have as many bytes as the colour space
// uses per pixel, because its size is also the step between columns. Rows advance by bytesPerRow,
// so padding at the end of a row is left alone.
ImageObjC filled(int w, int h, ColorSpace colorSpace, std::vector<unsigned char> pixel) {
    ImageObjC image(w, h, colorSpace, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(image.data + y * image.bytesPerRow + x * pixel.size(), pixel.data(), pixel.size());
    return image;
}

// Copies the bytes out, so the result stays valid after a temporary image is gone. They are
// widened to int so that a failed comparison prints numbers rather than characters.
std::vector<int> firstPixel(const ImageBase& image) {
    return std::vector<int>(image.data, image.data + image.bytesPerPixel);
}

TEST(Converters, ConvertAndReuseTheirOutput) {
    auto gray = ImageConvertorBase::createImageConvertorForColorspaces(ColorSpace::Grayscale, ColorSpace::BGRA);
    ImageObjC input = filled(8, 8, ColorSpace::Grayscale, {60});
    auto first = gray->convertImage(input, RectTransform(0), {4, 4});
    EXPECT_EQ(first->colorSpace, ColorSpace::BGRA);
    // The gray value is repeated in the three colour bytes and alpha becomes opaque: 60 turns into
    // 60, 60, 60, 255.
    EXPECT_EQ(firstPixel(*first), (std::vector<int>{60, 60, 60, 255}));
    auto second = gray->convertImage(input, RectTransform(0), {4, 4});
    // An equal target size gives back the same object, so a caller that keeps the first result
    // must expect a later conversion to write into it.
    EXPECT_EQ(second.get(), first.get());
    auto larger = gray->convertImage(input, RectTransform(0), {6, 6});
    EXPECT_EQ(larger->width, 6);

    auto rgby = ImageConvertorBase::createImageConvertorForColorspaces(ColorSpace::RGBY, ColorSpace::RGBA);
    ImageObjC rgbyInput = filled(4, 4, ColorSpace::RGBY, {10, 20, 30, 40});
    // The fourth RGBY byte, 40, is not alpha and must not leak into the output, which gets 255
    // instead.
    EXPECT_EQ(firstPixel(*rgby->convertImage(rgbyInput, RectTransform(0), {4, 4})),
              (std::vector<int>{10, 20, 30, 255}));

    auto bgra = ImageConvertorBase::createImageConvertorForColorspaces(ColorSpace::BGRA, ColorSpace::RGBA);
    ImageObjC bgraInput = filled(4, 4, ColorSpace::BGRA, {10, 20, 30, 40});
    // Bytes 0 and 2 swap while alpha stays: 10, 20, 30, 40 becomes 30, 20, 10, 40. The input is
    // uniform, so the transform cannot change the expected pixel.
    EXPECT_EQ(firstPixel(*bgra->convertImage(bgraInput, RectTransform(2), {4, 4})), (std::vector<int>{30, 20, 10, 40}));
}

// One converter, created for RGBA, has to handle all four layouts. This shows that it reads the
// channel order from the input image and not from the pair it was created with.
TEST(Converters, GrayOfEveryRGBxLayout) {
    auto converter = ImageConvertorBase::createImageConvertorForColorspaces(ColorSpace::RGBA, ColorSpace::Grayscale);
    // Pure red, in each layout: gray = 0.299 * 255.
    const std::vector<std::pair<ColorSpace, std::vector<unsigned char>>> inputs{{ColorSpace::RGBA, {255, 0, 0, 255}},
                                                                                {ColorSpace::RGB, {255, 0, 0}},
                                                                                {ColorSpace::BGR, {0, 0, 255}},
                                                                                {ColorSpace::BGRA, {0, 0, 255, 255}}};
    for (const auto& [colorSpace, pixel] : inputs) {
        ImageObjC input = filled(4, 4, colorSpace, pixel);
        auto result = converter->convertImage(input, RectTransform(0), {4, 4});
        // 0.299 * 255 is 76.2; the tolerance of 1 leaves room for rounding. If red and blue were
        // mixed up, the result would be about 29.
        EXPECT_NEAR(result->data[0], 76, 1) << static_cast<int>(colorSpace);
    }
    // The factory offers no converter from ARGB to gray, so the only way to reach this error is to
    // give an existing converter the wrong input. The 0 ending the expected message is the numeric
    // value of ARGB.
    ImageObjC wrong = filled(4, 4, ColorSpace::ARGB, {0, 0, 0, 0});
    try {
        converter->convertImage(wrong, RectTransform(0), {4, 4});
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("[ImageConvertations] Unknown colorspace for conversion to grayscale 0"),
                  std::string::npos);
    }
}

// Builds a uniform two-plane image. Chroma is stored as Cb, Cr pairs, and the loop condition keeps
// the second write of a pair inside the plane even if its size were odd.
ImageObjC nv12(int w, int h, unsigned char luma, unsigned char cb, unsigned char cr) {
    ImageObjC image(w, h, ColorSpace::YCbCr, false);
    std::memset(image.data, luma, image.firstPlaneSize());
    for (std::uint64_t i = 0; i + 1 < image.additionalDataSize; i += 2) {
        image.additionalData[i] = cb;
        image.additionalData[i + 1] = cr;
    }
    return image;
}

TEST(Converters, YuvToRGBAMovesChromaWithLumaAndEvensOddSizes) {
    // Left half red, right half blue, in NV12.
    ImageObjC input = nv12(8, 4, 0, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            input.data[y * input.bytesPerRow + x] = x < 4 ? 76 : 29;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // A chroma row holds 4 pairs of 2 bytes, which is the width of 8 luma bytes, so both
            // planes can use the same row stride.
            unsigned char* pair = input.additionalData + y * input.bytesPerRow + 2 * x;
            // With luma 76 the pair 85, 255 is red; with luma 29 the pair 255, 107 is blue. If
            // only one plane were mirrored, luma and chroma of different colours would meet and
            // the checks below would fail.
            pair[0] = x < 2 ? 85 : 255;
            pair[1] = x < 2 ? 255 : 107;
        }
    auto converter = ImageConvertorBase::createImageConvertorForColorspaces(ColorSpace::YCbCr, ColorSpace::RGBA);
    Testing::LogCapture log;
    // Mirrored left-right: blue comes first.
    auto result = converter->convertImage(input, RectTransform(8), {7, 4});
    // The requested width of 7 is rounded up to 8, and the even height stays as it was.
    ASSERT_EQ(result->width, 8);
    ASSERT_EQ(result->height, 4);
    EXPECT_LT(result->data[0], 10);
    EXPECT_GT(result->data[2], 240);
    // The last pixel of the top row, at byte 28. It has to be red, as the mirrored counterpart of
    // the source's left edge.
    const unsigned char* last = result->data + 7 * 4;
    EXPECT_GT(last[0], 240);
    EXPECT_LT(last[2], 10);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The warning quotes the size as requested, before the correction.
    EXPECT_NE(lines[0].find("incorrect target size width! Size: 7 4"), std::string::npos);

    // Both odd: the height warning names the corrected width.
    Testing::LogCapture both;
    auto evened = converter->convertImage(input, RectTransform(0), {5, 3});
    EXPECT_EQ(evened->width, 6);
    EXPECT_EQ(evened->height, 4);
    const auto warnings = both.lines();
    ASSERT_EQ(warnings.size(), 2u);
    // Width is corrected first, 5 to 6, so the second warning already reads 6 3 and not 5 3.
    EXPECT_NE(warnings[1].find("incorrect target size height! Size: 6 3"), std::string::npos);
}

TEST(Converters, YuvToGrayBorrowsTheLumaPlane) {
    auto converter = ImageConvertorBase::createImageConvertorForColorspaces(ColorSpace::YCbCr, ColorSpace::Grayscale);
    ImageObjC input = nv12(8, 8, 99, 128, 128);
    auto same = converter->convertImage(input, RectTransform(0), {8, 8});
    // Without a resize or transform the gray image is the luma plane itself, not a copy. The input
    // therefore has to outlive the result.
    EXPECT_EQ(same->data, input.data);
    EXPECT_EQ(same->colorSpace, ColorSpace::Grayscale);
    // A turn and a smaller size cannot be served by the borrowed plane as it stands; the uniform
    // luma of 99 must survive both.
    auto smaller = converter->convertImage(input, RectTransform(1), {4, 4});
    EXPECT_EQ(smaller->width, 4);
    EXPECT_EQ(smaller->data[0], 99);
}

}  // namespace
}  // namespace BV
