// ETC1/ETC2/EAC block decoding, checked against hand-built blocks and against
// Mesa's own decoder (which samples ETC2 textures on a desktop context).
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <array>
#include <cstring>

#include "Src/Image/DecompressorETC.h"
#include "Src/Image/internal/EtcBlockDecoder.h"
#include "Src/Image/IO/tests/support/ImageFixtures.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

using ImageIO::Testing::Bytes;
using ImageIO::Testing::randomBytes;

// Returns the 4 x 4 pixels as RGBA in row order: pixel (x, y) starts at byte (y * 4 + x) * 4. The
// block must hold at least 8 bytes.
std::array<std::uint8_t, 64> decodeBlock(const Bytes& block, bool punchThrough = false) {
    std::array<std::uint8_t, 64> rgba{};
    Etc::decodeColorBlock(block.data(), rgba.data(), punchThrough);
    return rgba;
}

TEST(EtcBlockDecoder, IndividualModeUsesSubblockColoursAndModifiers) {
    // Individual mode, no flip: left half base (0x11,0x22,0x33), right half
    // (0xAA,0xBB,0xCC); codeword 0 on both; all indices 0 (modifier +2).
    const Bytes block = {0x1A, 0x2B, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Each colour byte holds two 4-bit values, left half first, and a digit is repeated to make 8
    // bits: 0x1A gives 0x11 for the left and 0xAA for the right. With the modifier, red on the
    // left is 17 + 2 = 19.
    const auto rgba = decodeBlock(block);
    EXPECT_EQ(rgba[0], 0x11 + 2);
    EXPECT_EQ(rgba[1], 0x22 + 2);
    EXPECT_EQ(rgba[2], 0x33 + 2);
    EXPECT_EQ(rgba[3], 255);
    // Without the flip bit the halves stand side by side, so columns 2 and 3 take the second
    // colour.
    const std::uint8_t* right = rgba.data() + (1 * 4 + 3) * 4;  // pixel (3, 1)
    EXPECT_EQ(right[0], 0xAA + 2);
    EXPECT_EQ(right[2], 0xCC + 2);
}

TEST(EtcBlockDecoder, PixelIndicesAreStoredColumnByColumn) {
    // Differential mode, both colours (8, 8, 8) in 5 bits -> 66; codeword 7
    // (modifiers 47, 183). Pixel (1, 0) is bit 4: its LSB set -> modifier +183.
    Bytes block = {0x40, 0x40, 0x40, 0xFE, 0x00, 0x00, 0x00, 0x10};
    // 0x40 is 01000 in the upper five bits and a difference of 0 below, so both halves have the
    // value 8, which widens to 8 * 8 + 8 / 4 = 66. 0xFE sets codeword 7 twice and the differential
    // bit, with no flip.
    const auto rgba = decodeBlock(block);
    const std::uint8_t* p10 = rgba.data() + (0 * 4 + 1) * 4;
    const std::uint8_t* p01 = rgba.data() + (1 * 4 + 0) * 4;
    // Bit 4 belongs to column 1, row 0. Read row by row it would be pixel (0, 1), so the two
    // checks together tell the orders apart: 249 here and 113 there.
    EXPECT_EQ(p10[0], 66 + 183);
    EXPECT_EQ(p01[0], 66 + 47);
}

TEST(DecompressorETC, ClipsEdgeBlocksAndPacksRows) {
    // 6 x 5 pixels need 2 x 2 blocks of 8 bytes, 32 in all, while the output is exactly 6 * 5 * 3
    // = 90 bytes.
    const Bytes data = randomBytes(4 * 8, 11);
    std::vector<std::uint8_t> out(6 * 5 * 3, 0xEE);
    ASSERT_TRUE(DecompressorETC::decompressETC2_RGB(data.data(), data.size(), out.data(), 6, 5));
    // Pixel (5, 4) is pixel (1, 0) of the last block.
    std::array<std::uint8_t, 64> last{};
    // The last of the four blocks starts at byte 3 * 8 = 24.
    Etc::decodeColorBlock(data.data() + 24, last.data(), false);
    // The pixel starts at byte (4 * 6 + 5) * 3 = 87, the last three bytes of the output. Rows are
    // packed to the image width and not to the width of whole blocks.
    EXPECT_EQ(0, std::memcmp(out.data() + (4 * 6 + 5) * 3, last.data() + (0 * 4 + 1) * 4, 3));

    std::vector<std::uint8_t> one(3, 0);
    // A single pixel still needs a whole 8-byte block as input but only three bytes of output.
    EXPECT_TRUE(DecompressorETC::decompressETC2_RGB(data.data(), 8, one.data(), 1, 1));
}

TEST(DecompressorETC, ShortDataFailsWithoutWriting) {
    const Bytes data = randomBytes(3 * 16, 5);
    std::vector<std::uint8_t> out(8 * 8 * 4, 0xEE);
    // 8 x 8 RGBA takes four blocks of 16 bytes, 64 in all, and only 48 are given.
    EXPECT_FALSE(DecompressorETC::decompressETC2_RGBA(data.data(), data.size(), out.data(), 8, 8));
    // 8 x 5 rounds up to 2 x 2 blocks, so 32 bytes are needed and 23 are not enough. The negative
    // height on the next line is refused although plenty of data is there.
    EXPECT_FALSE(DecompressorETC::decompressETC2_RGB_A1(data.data(), 8 * 3 - 1, out.data(), 8, 5));
    EXPECT_FALSE(DecompressorETC::decompressETC2_RGB(data.data(), data.size(), out.data(), 8, -1));
    // One loop covers the three refusals. The size check has to come before the first write, or a
    // short input would leave a half-decoded image behind.
    for (auto b : out)
        ASSERT_EQ(b, 0xEE);
}

// Every size with partial edge blocks: the output holds exactly the image's
// pixels (so a write past it trips AddressSanitizer), each pixel comes from
// its own block, and one byte short of the rounded-up block count fails.
struct EdgeCase {
    const char* name;
    std::size_t blockBytes;
    int channels;
    // The arguments are the blocks, their size in bytes, the output, the width and the height. The
    // output must have room for width * height * channels bytes.
    bool (*decode)(const std::uint8_t*, std::size_t, std::uint8_t*, int, int);
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class EtcEdgeBlocks : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EtcEdgeBlocks, OnlyTheImagesPixelsAreWritten) {
    const EdgeCase& c = GetParam();
    for (int width : {1, 3, 4, 5, 7, 9})
        for (int height : {1, 3, 4, 5, 7, 9}) {
            const int blocksX = (width + 3) / 4;
            const int blocksY = (height + 3) / 4;
            // The seed width * 16 + height differs for each pair of sizes, since the heights stay
            // below 16.
            const Bytes data = randomBytes(static_cast<std::size_t>(blocksX * blocksY) * c.blockBytes,
                                           static_cast<std::uint32_t>(width * 16 + height));
            const std::size_t outBytes = static_cast<std::size_t>(width * height * c.channels);
            std::vector<std::uint8_t> out(outBytes, 0xEE);
            // The short call comes first, while the output still holds only the fill value. After
            // the good decode there would be no telling whether the refused call had written
            // something.
            EXPECT_FALSE(c.decode(data.data(), data.size() - 1, out.data(), width, height));
            ASSERT_EQ(out, std::vector<std::uint8_t>(outBytes, 0xEE)) << width << "x" << height;
            ASSERT_TRUE(c.decode(data.data(), data.size(), out.data(), width, height)) << width << "x" << height;

            std::array<std::uint8_t, 64> rgba{};
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // In a 7 x 5 image, pixel (6, 4) lies in block 1 * 2 + 1 = 3 and is pixel (2,
                    // 0) within that block.
                    const std::uint8_t* block = data.data() + ((y / 4) * blocksX + x / 4) * c.blockBytes;
                    if (c.blockBytes == 16) {
                        // A 16-byte block holds alpha in its first half and colour in its second.
                        // Colour must be decoded first: it sets alpha to 255, and in the other
                        // order it would overwrite the decoded alpha.
                        Etc::decodeColorBlock(block + 8, rgba.data(), false);
                        Etc::decodeAlphaBlock(block, rgba.data());
                    } else {
                        // Of the two 8-byte formats only the one with four output channels reads
                        // its blocks in punch-through mode, so the channel count picks the mode.
                        Etc::decodeColorBlock(block, rgba.data(), c.channels == 4);
                    }
                    ASSERT_EQ(0, std::memcmp(out.data() + (y * width + x) * c.channels,
                                             rgba.data() + ((y % 4) * 4 + x % 4) * 4, c.channels))
                        << width << "x" << height << " pixel (" << x << ", " << y << ")";
                }
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, EtcEdgeBlocks,
                         ::testing::Values(EdgeCase{"RGB8", 8, 3, &DecompressorETC::decompressETC2_RGB},
                                           EdgeCase{"RGB8A1", 8, 4, &DecompressorETC::decompressETC2_RGB_A1},
                                           EdgeCase{"RGBA8", 16, 4, &DecompressorETC::decompressETC2_RGBA}),
                         [](const auto& info) { return std::string(info.param.name); });

// Mesa decodes the same blocks when it samples a compressed texture.
struct MesaCase {
    const char* name;
    GLenum glFormat;
    std::size_t blockBytes;
    // Same signature as in EdgeCase, so the public decompressors fit without a wrapper.
    bool (*decode)(const std::uint8_t*, std::size_t, std::uint8_t*, int, int);
};

void PrintTo(const MesaCase& c, std::ostream* os) { *os << c.name; }

class EtcAgainstMesa : public ::testing::TestWithParam<MesaCase> {};

TEST_P(EtcAgainstMesa, RandomBlocksDecodeAsMesaDecodesThem) {
    BV_REQUIRE_GL();
    // The context has to be current before the first GL call and stay alive until the texture is
    // deleted.
    Testing::GLTestContext context;
    ASSERT_TRUE(context);
    const MesaCase& c = GetParam();
    // 64 x 64 pixels: 256 random blocks reach every mode of the format.
    constexpr int SIZE = 64;
    // 16 x 16 blocks make 2048 bytes for the 8-byte formats and 4096 for RGBA8.
    const Bytes blocks = randomBytes((SIZE / 4) * (SIZE / 4) * c.blockBytes, 1234);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, c.glFormat, SIZE, SIZE, 0, static_cast<GLsizei>(blocks.size()),
                           blocks.data());
    // Checked before the readback: a refused upload leaves the texture without an image, and the
    // comparison would then fail for a reason that has nothing to do with the decoder.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "Mesa refused " << c.name;
    std::vector<std::uint8_t> expected(SIZE * SIZE * 4);
    // Rows come back without padding, so pixel i starts at byte 4 * i of the expected data.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, expected.data());
    glDeleteTextures(1, &texture);

    // Mesa's pixels are always read back as RGBA, while RGB8 is decoded to three channels here.
    // The loop therefore uses a different step for each side, and alpha is left out of the RGB8
    // comparison.
    const int channels = c.glFormat == GL_COMPRESSED_RGB8_ETC2 ? 3 : 4;
    std::vector<std::uint8_t> ours(SIZE * SIZE * channels);
    ASSERT_TRUE(c.decode(blocks.data(), blocks.size(), ours.data(), SIZE, SIZE));
    int mismatches = 0;
    // The loop stops after five wrong pixels, so one broken mode does not flood the log. The break
    // below reports only the first wrong channel of a pixel, so the counter counts pixels.
    for (int i = 0; i < SIZE * SIZE && mismatches < 5; ++i)
        for (int ch = 0; ch < channels; ++ch)
            if (ours[i * channels + ch] != expected[i * 4 + ch]) {
                ADD_FAILURE() << c.name << " pixel (" << i % SIZE << ", " << i / SIZE << ") channel " << ch << ": ours "
                              << int(ours[i * channels + ch]) << ", Mesa " << int(expected[i * 4 + ch]);
                ++mismatches;
                break;
            }
}

// The GL format and the decompressor in a row must name the same format, and the block size must
// fit both, as it sets how much random data is uploaded.
INSTANTIATE_TEST_SUITE_P(
    Formats, EtcAgainstMesa,
    ::testing::Values(MesaCase{"RGB8", GL_COMPRESSED_RGB8_ETC2, 8, &DecompressorETC::decompressETC2_RGB},
                      MesaCase{"RGB8A1", GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 8,
                               &DecompressorETC::decompressETC2_RGB_A1},
                      MesaCase{"RGBA8", GL_COMPRESSED_RGBA8_ETC2_EAC, 16, &DecompressorETC::decompressETC2_RGBA}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace BV
