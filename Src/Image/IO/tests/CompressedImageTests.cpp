// Block arithmetic, the class factory and block-row copies of compressed images.
#include <gtest/gtest.h>

#include <numeric>

#include "Src/Image/Formats/GPUCompressedFormats.h"
#include "Src/Image/ImageGPUCompressed.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

// The result is null for a value that has no class, so a test that passes such a value must
// compare the pointer and not use it.
std::unique_ptr<ImageGPUCompressed> make(ImageCompressedFormat format) {
    return ImageGPUCompressed::getInstance(format);
}

TEST(ImageGPUCompressed, BlockArithmetic) {
    auto rgb = make(ImageCompressedFormat::ETC2_RGB8);
    auto rgba = make(ImageCompressedFormat::ETC2_RGBA8_EAC);
    // Five pixels span (5 + 3) / 4 = 2 blocks, which gives 2 * 8 = 16 bytes for RGB and 2 * 16 =
    // 32 for RGBA.
    EXPECT_EQ(rgb->getBytesPerRow(5), 16);
    EXPECT_EQ(rgba->getBytesPerRow(5), 32);
    // 256 / 4 = 64 blocks a side makes 4096 blocks: 32768 bytes at 8 bytes each and 65536 at 16.
    EXPECT_EQ(rgb->getDataSize(256, 256), 32768u);
    EXPECT_EQ(rgba->getDataSize(256, 256), 65536u);
    // The shorter side decides. The expected values match floor(log2(side)) - 2, so the smallest
    // level is still at least one block wide: 600 gives 9 - 2 = 7, 256 gives 6 and 4 gives 0. A
    // side of 2 is less than a block and yields a negative number, which callers must not take for
    // a level count.
    EXPECT_EQ(rgb->getMipmapLevels(1000, 600), 7);
    EXPECT_EQ(rgb->getMipmapLevels(4, 4), 0);
    EXPECT_EQ(rgb->getMipmapLevels(256, 512), 6);
    EXPECT_EQ(rgb->getMipmapLevels(4096, 4096), 10);
    EXPECT_LT(rgb->getMipmapLevels(2, 8), 0);
}

// Partial blocks at the right and bottom edges still take a whole block.
TEST(ImageGPUCompressed, EdgeBlocksAreCountedWhole) {
    auto rgb = make(ImageCompressedFormat::ETC2_RGB8);
    auto rgba = make(ImageCompressedFormat::ETC2_RGBA8_EAC);
    // The sizes lie on both sides of the block borders at 4 and 8. For example 5 x 9 pixels take 2
    // * 3 = 6 blocks, so 48 bytes in RGB and 96 in RGBA.
    for (int width : {1, 3, 4, 5, 7, 9})
        for (int height : {1, 3, 4, 5, 7, 9}) {
            const std::uint64_t blocks = static_cast<std::uint64_t>((width + 3) / 4) * ((height + 3) / 4);
            EXPECT_EQ(rgb->getBytesPerRow(width), (width + 3) / 4 * 8) << width;
            EXPECT_EQ(rgba->getBytesPerRow(width), (width + 3) / 4 * 16) << width;
            EXPECT_EQ(rgb->getDataSize(width, height), blocks * 8) << width << "x" << height;
            EXPECT_EQ(rgba->getDataSize(width, height), blocks * 16) << width << "x" << height;
        }
}

TEST(ImageGPUCompressed, FactoryPicksTheClassOfTheFormat) {
    // The formats run from 0 to 6, so 7 is the first value past them. Both it and None give a null
    // pointer and no fallback class.
    EXPECT_EQ(make(static_cast<ImageCompressedFormat>(7)), nullptr);
    EXPECT_EQ(make(ImageCompressedFormat::None), nullptr);
    // The sRGB formats share the class of their linear counterparts, and ETC1 shares the ETC2 RGB
    // class.
    EXPECT_NE(dynamic_cast<ImageETC2_RGB_A1*>(make(ImageCompressedFormat::ETC2_SRGB8_PUNCHTHROUGH_ALPHA1).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<ImageETC2_RGB*>(make(ImageCompressedFormat::ETC1_RGB8).get()), nullptr);
    EXPECT_NE(dynamic_cast<ImageETC2_RGBA*>(make(ImageCompressedFormat::ETC2_SRGB8_ALPHA8_EAC).get()), nullptr);
    auto image = make(ImageCompressedFormat::ETC2_RGB8);
    // The factory only picks the class. Until initialize is called the object has no size, no
    // buffer and the format None, even though a format was passed to the factory.
    EXPECT_EQ(image->getWidth(), 0);
    EXPECT_EQ(image->getDataPtr(), nullptr);
    EXPECT_EQ(image->getCompressedFormat(), ImageCompressedFormat::None);
    // 16 x 8 pixels are 4 * 2 = 8 blocks of 8 bytes, hence the 64 passed as the data size.
    image->initialize(16, 8, ImageCompressedFormat::ETC2_RGB8, 64);
    EXPECT_NE(image->getDataPtr(), nullptr);
    EXPECT_EQ(image->getDataSize(), 64u);
    image->freeData();
    EXPECT_EQ(image->getDataPtr(), nullptr);
}

TEST(ImageGPUCompressed, CopySubImageTakesBlockRows) {
    auto image = make(ImageCompressedFormat::ETC2_RGB8);
    // A 16 x 12 source: 4 x 3 blocks of 8 bytes; block (bx, by) filled with bx + 10 * by.
    std::vector<std::uint8_t> source(image->getDataSize(16, 12));
    // Each block gets one value of its own, so a single byte of the output tells which source
    // block it came from.
    for (int by = 0; by < 3; ++by)
        for (int bx = 0; bx < 4; ++bx)
            std::fill_n(source.begin() + (by * 4 + bx) * 8, 8, static_cast<std::uint8_t>(bx + 10 * by));
    std::vector<std::uint8_t> out(image->getDataSize(8, 8), 0xEE);
    // The arguments after the two buffers are the source size (16 x 12), the corner (8, 4) and the
    // copied size (8 x 8). The corner is block (2, 1), and the output is packed two blocks to a
    // row: its second row starts at byte 16, not at the source's 32.
    ASSERT_TRUE(image->copySubImageData(out.data(), source.data(), 16, 12, 8, 4, 8, 8));
    EXPECT_EQ(out[0], 12);   // block (2, 1)
    EXPECT_EQ(out[8], 13);   // block (3, 1)
    EXPECT_EQ(out[16], 22);  // block (2, 2)

    // A height of 3 does not fill one block row, so nothing is copied, yet the call still reports
    // success. A caller can't take true to mean that bytes were written.
    std::vector<std::uint8_t> untouched(out.size(), 0xEE);
    EXPECT_TRUE(image->copySubImageData(untouched.data(), source.data(), 16, 12, 0, 0, 8, 3));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(out.size(), 0xEE));
}

TEST(ImageGPUCompressed, CopySubImageRefusesRectanglesOutsideTheSource) {
    auto image = make(ImageCompressedFormat::ETC2_RGBA8_EAC);
    std::vector<std::uint8_t> source(image->getDataSize(8, 8));
    std::vector<std::uint8_t> out(image->getDataSize(8, 8), 0xEE);
    struct Rect {
        int x, y, w, h;
    };
    // (6, 0) starts inside the second block column: its 4 columns would reach a third.
    for (const Rect r : {Rect{4, 0, 8, 4}, Rect{0, 4, 4, 8}, Rect{-4, 0, 4, 4}, Rect{0, 0, 12, 4}, Rect{6, 0, 4, 4}}) {
        // The 8 x 8 source is 2 x 2 blocks. The first two rectangles end at 12 on one axis, the
        // third starts at a negative x, and the fourth is wider than the source.
        EXPECT_FALSE(image->copySubImageData(out.data(), source.data(), 8, 8, r.x, r.y, r.w, r.h))
            << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
    // Checked once after all the refusals: a refused copy must leave the output as it was, without
    // a partial row.
    EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0xEE));
}

TEST(ImageGPUCompressed, DesktopContextTakesNoEtcFormatAsIs) {
    BV_REQUIRE_GL();
    // The context has to exist before the formats are asked about. The loop goes one value past
    // each end of the range 0 to 6.
    Testing::GLTestContext context;
    // A desktop context has no ETC1 extension; ETC2 goes through the CPU.
    for (int format = -1; format <= 7; ++format)
        EXPECT_FALSE(ImageGPUCompressed::supportGPUTextureFormat(static_cast<ImageCompressedFormat>(format))) << format;
}

TEST(ImageGPUCompressed, TheGLLayersAnswerIsAskedOnlyForTheSevenFormats) {
    // Static because the query is registered as a lambda without captures, which can't reach an
    // ordinary local variable.
    static int asked = 0;
    // Registering returns the query that was there before. It is kept and put back at the end,
    // since the registration is shared by the whole program and later tests depend on it.
    const ImageFormats::GPUCompressedFormatQuery installed =
        ImageFormats::registerGPUCompressedFormatQuery([](ImageCompressedFormat format) {
            ++asked;
            return format != ImageCompressedFormat::ETC2_RGB8;
        });
    // ETC2_RGB8 has the value 1 and is the one format the test's query turns down, so the answer
    // must be the query's own for each of the seven.
    for (int format = 0; format <= 6; ++format)
        EXPECT_EQ(ImageGPUCompressed::supportGPUTextureFormat(static_cast<ImageCompressedFormat>(format)), format != 1)
            << format;
    EXPECT_FALSE(ImageGPUCompressed::supportGPUTextureFormat(ImageCompressedFormat::None));
    EXPECT_FALSE(ImageGPUCompressed::supportGPUTextureFormat(static_cast<ImageCompressedFormat>(7)));
    // The seven calls come from the loop. None and 7 were answered without the query, otherwise
    // the count would be 9.
    EXPECT_EQ(asked, 7);
    // Without an answer nothing goes up as it is.
    ImageFormats::registerGPUCompressedFormatQuery(nullptr);
    EXPECT_FALSE(ImageGPUCompressed::supportGPUTextureFormat(ImageCompressedFormat::ETC2_RGBA8_EAC));
    ImageFormats::registerGPUCompressedFormatQuery(installed);
}

}  // namespace
}  // namespace BV
