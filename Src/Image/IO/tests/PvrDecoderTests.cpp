// PVR files: format mapping, GPU and CPU paths, and malformed headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "Src/Image/DecompressorETC.h"
#include "Src/Image/IO/internal/ImageDecoderPVR.h"
#include "Src/Image/IO/tests/DecoderTestSupport.h"
#include "Src/Image/IO/tests/support/ImageFixtures.h"

namespace BV::ImageIO {
namespace {

using namespace Testing;

// A context that takes the listed formats as they are.
class PvrOnContext : public DecoderPVR {
public:
    // An empty set accepts nothing, which is how the tests below force decoding on the CPU.
    explicit PvrOnContext(std::set<ImageCompressedFormat> accepted) : accepted_(std::move(accepted)) {}

protected:
    // The answer comes from the set, so these tests choose between the GPU and CPU paths without
    // creating a GL context.
    bool acceptsFormat(ImageCompressedFormat format) const override { return accepted_.count(format) != 0; }

private:
    std::set<ImageCompressedFormat> accepted_;
};

// ETC1_RGB8 is left out on purpose of the mapping test: ETC1 files then have to come out as
// ETC2_RGB8, a format that can hold ETC1 data unchanged.
const std::set<ImageCompressedFormat> ES3 = {ImageCompressedFormat::ETC2_RGB8,
                                             ImageCompressedFormat::ETC2_SRGB8,
                                             ImageCompressedFormat::ETC2_RGB8_PUNCHTHROUGH_ALPHA1,
                                             ImageCompressedFormat::ETC2_SRGB8_PUNCHTHROUGH_ALPHA1,
                                             ImageCompressedFormat::ETC2_RGBA8_EAC,
                                             ImageCompressedFormat::ETC2_SRGB8_ALPHA8_EAC};

// One row of the mapping table. The first three fields are the input: two header values and the
// formats the context takes. The last two are what the decoder must report for them.
struct MappingCase {
    std::uint32_t pixelFormat;
    std::uint32_t colourSpace;
    std::set<ImageCompressedFormat> accepted;
    ImageCompressedFormat expected;
    SourceFormat sourceFormat;
};

// "Format22Srgb", "Format6LinearEtc1Only": stable test names for CTest.
std::string caseName(const MappingCase& c) {
    // GoogleTest wants unique names within a suite. Pixel format 6 appears twice with colour space
    // 0, and the suffix separates the two rows. It depends on the set's size alone, so another set
    // with a single format would get it too.
    return "Format" + std::to_string(c.pixelFormat) + (c.colourSpace != 0 ? "Srgb" : "Linear") +
           (c.accepted.size() == 1 ? "Etc1Only" : "");
}

// GoogleTest finds this by argument-dependent lookup. Without it, the parameter would be printed
// as raw bytes, including the set's pointers, which change from run to run.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << caseName(c); }

class PvrMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(PvrMapping, PixelFormatGivesCompressedFormat) {
    const MappingCase& c = GetParam();
    PvrSpec spec;
    spec.pixelFormat = c.pixelFormat;
    spec.colourSpace = c.colourSpace;
    // Four 16-byte blocks serve all rows, including the formats whose blocks have 8 bytes.
    spec.blocks = randomBytes(4 * 16, 3);
    PvrOnContext decoder(c.accepted);
    decoder.setDataSource(makePvr(spec));
    Decoder::HeaderInfo info;
    ASSERT_TRUE(decoder.readHeader(info));
    EXPECT_EQ(decoder.getCompressedFormat(), c.expected);
    EXPECT_EQ(info.sourceFormat, c.sourceFormat);
    // The variant's type is checked first, since get is meant for the type it holds.
    ASSERT_TRUE(info.format.holds<ImageCompressedFormat>());
    EXPECT_EQ(info.format.get<ImageCompressedFormat>(), c.expected);
}

// Pixel format 6 changes its result with the accepted set: it stays ETC1 when that is accepted and
// becomes ETC2 with the ES3 set. For 22, 23 and 24 the colour space decides, 1 giving the SRGB
// variant and 0 the linear one.
INSTANTIATE_TEST_SUITE_P(
    Pvr, PvrMapping,
    ::testing::Values(
        MappingCase{6, 0, {ImageCompressedFormat::ETC1_RGB8}, ImageCompressedFormat::ETC1_RGB8, SourceFormat::Etc1},
        MappingCase{6, 0, ES3, ImageCompressedFormat::ETC2_RGB8, SourceFormat::Etc2},
        MappingCase{22, 1, ES3, ImageCompressedFormat::ETC2_SRGB8, SourceFormat::Etc2},
        MappingCase{22, 0, ES3, ImageCompressedFormat::ETC2_RGB8, SourceFormat::Etc2},
        MappingCase{23, 1, ES3, ImageCompressedFormat::ETC2_SRGB8_ALPHA8_EAC, SourceFormat::Etc2},
        MappingCase{23, 0, ES3, ImageCompressedFormat::ETC2_RGBA8_EAC, SourceFormat::Etc2},
        MappingCase{24, 1, ES3, ImageCompressedFormat::ETC2_SRGB8_PUNCHTHROUGH_ALPHA1, SourceFormat::Etc2},
        MappingCase{24, 0, ES3, ImageCompressedFormat::ETC2_RGB8_PUNCHTHROUGH_ALPHA1, SourceFormat::Etc2}),
    [](const auto& info) { return caseName(info.param); });

TEST(DecoderPVR, GpuPathCopiesTheBlocksAfterTheMetadata) {
    PvrSpec spec;
    spec.pixelFormat = 23;
    spec.colourSpace = 1;
    spec.metadataSize = 12;
    spec.blocks = randomBytes(4 * 16, 9);
    const Bytes file = makePvr(spec);
    // The same file is read once from memory and once from a stream, and both must give the same
    // blocks.
    for (bool fromFile : {false, true}) {
        PvrOnContext decoder(ES3);
        if (fromFile) {
            FILE* stream = std::tmpfile();
            std::fwrite(file.data(), 1, file.size(), stream);
            // The stream is handed over still positioned at its end, so the decoder has to find
            // the start of the file by itself.
            decoder.setDataSource(stream);
        } else {
            decoder.setDataSource(file);
        }
        Decoder::HeaderInfo info;
        ASSERT_TRUE(decoder.readHeader(info));
        // The header takes 52 bytes and the metadata 12, which leaves 128 - 52 - 12 = 64. The
        // metadata is filled with 0xAB, so a copy that began too early would show up in the
        // comparison below.
        EXPECT_EQ(info.dataSize, file.size() - 52 - 12);
        std::vector<std::uint8_t> blocks(info.dataSize);
        DecodeTarget target;
        target.compressed = true;
        target.data = blocks.data();
        target.dataSize = blocks.size();
        ASSERT_TRUE(decoder.readPixels(target));
        EXPECT_EQ(blocks, spec.blocks);
        // One byte short, 63 for 64 bytes of blocks: the read must refuse rather than copy a part.
        target.dataSize = blocks.size() - 1;
        EXPECT_FALSE(decoder.readPixels(target)) << "a smaller buffer must not be written";
    }
}

TEST(DecoderPVR, CpuPathDecodesOnce) {
    PvrSpec spec;
    spec.pixelFormat = 23;
    spec.width = 8;
    spec.height = 4;
    // 8x4 pixels are two blocks side by side, 16 bytes each.
    spec.blocks = randomBytes(2 * 16, 4);
    PvrOnContext decoder({});
    decoder.setDataSource(makePvr(spec));
    const Decoded d = decodeWith(decoder);
    ASSERT_TRUE(d.pixels);
    EXPECT_EQ(d.colorSpace, ColorSpace::RGBA);
    // On the CPU path the header reports no block data; the pixels come out as plain RGBA instead.
    EXPECT_EQ(d.info.dataSize, 0u);
    std::vector<std::uint8_t> expected(8 * 4 * 4);
    ASSERT_TRUE(DecompressorETC::decompressETC2_RGBA(spec.blocks.data(), spec.blocks.size(), expected.data(), 8, 4));
    EXPECT_EQ(d.data, expected);
    std::vector<std::uint8_t> again;
    // A second read from the same decoder is refused even with a fitting target, so a caller has
    // to keep the first result.
    EXPECT_FALSE(decoder.readPixels(plainTarget(again, 8, 4, ColorSpace::RGBA)));
}

TEST(DecoderPVR, EtcOneWithoutAnyGpuFormatDecodesAsRgb) {
    PvrSpec spec;
    spec.pixelFormat = 6;
    spec.width = 4;
    spec.height = 4;
    // One 4x4 block of the format without alpha has 8 bytes.
    spec.blocks = randomBytes(8, 2);
    PvrOnContext decoder({});
    decoder.setDataSource(makePvr(spec));
    const Decoded d = decodeWith(decoder);
    ASSERT_TRUE(d.pixels);
    EXPECT_EQ(d.colorSpace, ColorSpace::RGB);
    // The file's pixel format is the ETC1 one, yet the source is reported as Etc2. In the mapping
    // table, Etc1 goes with a context that accepts ETC1_RGB8.
    EXPECT_EQ(d.info.sourceFormat, SourceFormat::Etc2);
}

// Sizes with partial edge blocks: the data must hold the rounded-up block
// count, one byte less is refused, and the CPU path decodes the real pixels.
TEST(DecoderPVR, EdgeBlocksAreCountedWhole) {
    // The sides cover less than one block (1, 3), exactly one (4), and one or two whole blocks
    // plus a remainder (5, 7, 9), for both block sizes.
    for (std::uint32_t pixelFormat : {22u, 23u})
        for (std::uint32_t width : {1u, 3u, 4u, 5u, 7u, 9u})
            for (std::uint32_t height : {1u, 3u, 4u, 5u, 7u, 9u}) {
                const std::size_t blockBytes = pixelFormat == 23 ? 16 : 8;
                PvrSpec spec;
                spec.pixelFormat = pixelFormat;
                spec.width = width;
                spec.height = height;
                // Adding 3 before dividing by 4 rounds up: 5x9 needs 2 * 3 = 6 blocks, or 96 bytes
                // at 16 bytes each. The seed differs for each size because the heights stay below
                // 16.
                spec.blocks = randomBytes((width + 3) / 4 * ((height + 3) / 4) * blockBytes, width * 16 + height);
                const std::string name =
                    std::to_string(pixelFormat) + ": " + std::to_string(width) + "x" + std::to_string(height);

                Bytes file = makePvr(spec);
                // The blocks are last in the file, so this takes one byte from the final block.
                file.pop_back();
                PvrOnContext shortDecoder(ES3);
                shortDecoder.setDataSource(file);
                Decoder::HeaderInfo info;
                EXPECT_FALSE(shortDecoder.readHeader(info)) << name;

                PvrOnContext gpu(ES3);
                gpu.setDataSource(makePvr(spec));
                ASSERT_TRUE(gpu.readHeader(info)) << name;
                // The GPU path hands over whole blocks, including the parts beyond the picture's
                // edge.
                EXPECT_EQ(info.dataSize, spec.blocks.size()) << name;

                PvrOnContext cpu({});
                cpu.setDataSource(makePvr(spec));
                const Decoded d = decodeWith(cpu);
                ASSERT_TRUE(d.pixels) << name;
                const int channels = pixelFormat == 23 ? 4 : 3;
                // The CPU output has the picture's real size without block padding: 5x9 in RGB is
                // 135 bytes, although its blocks cover 8x12 pixels.
                std::vector<std::uint8_t> expected(width * height * channels);
                // Both functions have the same signature, so one pointer serves either format.
                auto* decode =
                    pixelFormat == 23 ? &DecompressorETC::decompressETC2_RGBA : &DecompressorETC::decompressETC2_RGB;
                ASSERT_TRUE(decode(spec.blocks.data(), spec.blocks.size(), expected.data(), static_cast<int>(width),
                                   static_cast<int>(height)));
                EXPECT_EQ(d.data, expected) << name;
            }
}

TEST(DecoderPVR, MipmapCountAllOnesAddsMetadata) {
    // The count of 1 is the control: it shows that the metadata entry comes from the all-ones
    // value and is not added to other files.
    for (std::uint32_t count : {0xFFFFFFFFu, 1u}) {
        PvrSpec spec;
        spec.mipmapCount = count;
        spec.blocks = randomBytes(4 * 8, 1);
        PvrOnContext decoder(ES3);
        decoder.setDataSource(makePvr(spec));
        Decoder::HeaderInfo info;
        ASSERT_TRUE(decoder.readHeader(info));
        EXPECT_EQ(info.metadata.count("mipmaps"), count == 1 ? 0u : 1u);
    }
}

TEST(DecoderPVR, MalformedHeadersFail) {
    // Builds a new decoder for each file, so no state from one malformed header reaches the next
    // check.
    auto headerOf = [](const Bytes& bytes) {
        PvrOnContext decoder(ES3);
        decoder.setDataSource(bytes);
        Decoder::HeaderInfo info;
        return decoder.readHeader(info);
    };
    PvrSpec dxt;
    // Pixel format 7 is not in the mapping table above; the fixture is otherwise ordinary, so the
    // format is what gets refused.
    dxt.pixelFormat = 7;
    dxt.blocks = randomBytes(4 * 8, 1);
    EXPECT_FALSE(headerOf(makePvr(dxt)));

    PvrSpec ok;
    ok.blocks = randomBytes(4 * 8, 1);
    Bytes short51 = makePvr(ok);
    // One byte less than the 52-byte header.
    short51.resize(51);
    EXPECT_FALSE(headerOf(short51));

    PvrSpec metadata = ok;
    Bytes longMetadata = makePvr(metadata);
    // Twelve 4-byte fields come before the metadata size, so it starts at byte 48, low byte first.
    // 0xFF claims at least 255 bytes where 32 follow the header.
    longMetadata[48] = 0xFF;  // metadata size beyond the file
    EXPECT_FALSE(headerOf(longMetadata));

    // Fewer blocks than the picture needs: copies and uploads would read past the data.
    PvrSpec huge = ok;
    // 4096x4096 is 1024 * 1024 blocks, 8 MiB at 8 bytes each, against the 32 bytes present.
    huge.width = 4096;
    huge.height = 4096;
    EXPECT_FALSE(headerOf(makePvr(huge)));
    // The unchanged file passes, so the refusals above come from the changes made to it.
    EXPECT_TRUE(headerOf(makePvr(ok)));
}

}  // namespace
}  // namespace BV::ImageIO
