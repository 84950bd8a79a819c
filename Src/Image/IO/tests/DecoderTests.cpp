// PNG, JPEG, WebP, EXR and HDR decoders over memory and file sources.
#include <gtest/gtest.h>

#include <cstdio>

#include "Src/Image/IO/internal/ImageDecoderJPEG.h"
#include "Src/Image/IO/internal/ImageDecoderOpenCV.h"
#include "Src/Image/IO/internal/ImageDecoderPNG.h"
#include "Src/Image/IO/internal/ImageDecoderWebP.h"
#include "Src/Image/IO/tests/DecoderTestSupport.h"
#include "Src/Image/IO/tests/support/ImageFixtures.h"

namespace BV::ImageIO {
namespace {

using namespace Testing;

// Rewinding matters: after the write the position is at the end, and a decoder would find no
// bytes. Tests hand the stream to setDataSource and do not close it themselves.
FILE* streamOf(const Bytes& bytes) {
    FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// One input image and the colour space its header should report. That can differ from the file's
// own colour type, through forceRGB or through a palette with transparency.
struct PngCase {
    const char* name;
    PngSpec spec;
    bool forceRGB;
    ColorSpace expected;
};

// CTest names carry the printed parameter: the case's name, not its bytes.
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

class PngKinds : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngKinds, ReportsAndDecodesEightBitPixels) {
    const PngCase& c = GetParam();
    const Decoded d = decodeBytes<DecoderPNG>(makePng(c.spec), c.forceRGB);
    ASSERT_TRUE(d.header);
    EXPECT_EQ(d.info.sourceFormat, SourceFormat::Png);
    EXPECT_EQ(d.info.width, static_cast<std::uint32_t>(c.spec.width));
    EXPECT_EQ(d.colorSpace, c.expected);
    // A failed decode ends the test here, before pixel() is used on a buffer that holds no image.
    ASSERT_TRUE(d.pixels);
    // x and y differ on purpose: swapped coordinates or a wrong row length would lead to another
    // pixel.
    const int x = 2, y = 1;
    const std::uint8_t* p = d.pixel(x, y);
    // These are PNG's colour types: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. The
    // branches look at the expected colour space before reading channel 3, since an RGB pixel has
    // only three bytes and the fourth belongs to its neighbour.
    switch (c.spec.colorType) {
        case 0:
            if (c.expected == ColorSpace::Grayscale) {
                // Low depths are scaled to 8 bits: 2-bit value v becomes v * 85.
                const int scale = c.spec.bitDepth == 2 ? 85 : 1;
                EXPECT_EQ(p[0], pngSample(c.spec, x, y, 0) * scale);
            } else {
                // Grey forced to RGB must come out with equal channels, so red is compared with
                // blue.
                EXPECT_EQ(p[0], p[2]);
            }
            break;
        case 2:
        case 6:
            EXPECT_EQ(p[1], pngSample(c.spec, x, y, 1));
            if (c.expected == ColorSpace::RGBA) {
                EXPECT_EQ(p[3], pngSample(c.spec, x, y, 3));
            }
            break;
        case 3:  // index (2 + 1) % 4 = 3: white; the only tRNS entry is index 0
            EXPECT_EQ(p[0], 255);
            if (c.expected == ColorSpace::RGBA) {
                EXPECT_EQ(p[3], 255);
                // Pixel (0, 0) has index 0, the one entry with a tRNS value, and 7 is the alpha
                // the fixture gives it by default.
                EXPECT_EQ(d.pixel(0, 0)[3], 7);
            }
            break;
        case 4:  // grey copied to R, G and B
            EXPECT_EQ(p[0], pngSample(c.spec, x, y, 0));
            EXPECT_EQ(p[2], pngSample(c.spec, x, y, 0));
            if (c.expected == ColorSpace::RGBA) {
                // Alpha is channel 1 of a grey-alpha source but channel 3 of the decoded pixel.
                EXPECT_EQ(p[3], pngSample(c.spec, x, y, 1));
            }
            break;
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. The interlaced case is 9 x 9 because Adam7 works in 8 x 8 tiles, and one
// extra row and column bring in partial tiles.
INSTANTIATE_TEST_SUITE_P(Png, PngKinds,
                         ::testing::Values(PngCase{"Rgb", pngSpec(5, 4, 2, 8), false, ColorSpace::RGB},
                                           PngCase{"Rgba", pngSpec(5, 4, 6, 8), false, ColorSpace::RGBA},
                                           PngCase{"RgbaForcedRgb", pngSpec(5, 4, 6, 8), true, ColorSpace::RGB},
                                           PngCase{"Rgb16", pngSpec(5, 4, 2, 16), false, ColorSpace::RGB},
                                           PngCase{"Grey2Bit", pngSpec(5, 4, 0, 2), false, ColorSpace::Grayscale},
                                           PngCase{"GreyForcedRgb", pngSpec(5, 4, 0, 8), true, ColorSpace::RGB},
                                           PngCase{"GreyAlpha", pngSpec(5, 4, 4, 8), false, ColorSpace::RGBA},
                                           PngCase{"PaletteTrns", pngSpec(5, 4, 3, 8, true), false, ColorSpace::RGBA},
                                           PngCase{"Palette", pngSpec(5, 4, 3, 8, false), false, ColorSpace::RGB},
                                           PngCase{"Interlaced", pngSpec(9, 9, 2, 8, false, true), false,
                                                   ColorSpace::RGB}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a palette's tRNS entries make the image RGBA. A grey or RGB image keeps
// its colour space, and its transparent colour turns into alpha only in a
// target that has an alpha channel.
TEST(DecoderPNG, TransparencyChunkMakesOnlyPaletteImagesRgba) {
    struct Case {
        const char* name;
        PngSpec spec;
        ColorSpace reported;
    };
    PngSpec palette = pngSpec(5, 4, 3, 8, true);
    // The tRNS chunk may be shorter than the palette. Entries without a value count as opaque,
    // which is what index 3 shows below.
    palette.paletteAlpha = {0, 128};  // index 0 transparent, 1 half, 2 and 3 opaque
    const Case cases[] = {{"palette", palette, ColorSpace::RGBA},
                          {"grey", pngSpec(5, 4, 0, 8, true), ColorSpace::Grayscale},
                          {"grey 2-bit", pngSpec(5, 4, 0, 2, true), ColorSpace::Grayscale},
                          {"grey 16-bit", pngSpec(5, 4, 0, 16, true), ColorSpace::Grayscale},
                          {"rgb", pngSpec(5, 4, 2, 8, true), ColorSpace::RGB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decodeBytes<DecoderPNG>(makePng(c.spec));
        ASSERT_TRUE(d.header);
        EXPECT_EQ(d.colorSpace, c.reported);
        ASSERT_TRUE(d.pixels);
        if (c.spec.colorType == 3) {
            // The index is (x + y) % 4: (0, 0) gives 0 and alpha 0, (1, 0) gives 1 and alpha 128,
            // (2, 1) gives 3 and alpha 255.
            EXPECT_EQ(d.pixel(0, 0)[3], 0);
            EXPECT_EQ(d.pixel(1, 0)[3], 128);
            EXPECT_EQ(d.pixel(2, 1)[3], 255);
        } else if (c.spec.colorType == 0) {
            // A 2-bit sample has the values 0 to 3, and 3 * 85 = 255 covers the full 8-bit range.
            // Other depths are compared without scaling.
            const int scale = c.spec.bitDepth == 2 ? 85 : 1;
            EXPECT_EQ(d.pixel(0, 0)[0], pngSample(c.spec, 0, 0, 0) * scale);  // the transparent grey stays
            EXPECT_EQ(d.pixel(2, 1)[0], pngSample(c.spec, 2, 1, 0) * scale);
        } else {
            // Only colour can be checked here: the target is RGB, so the transparent colour keeps
            // its value and leaves no other trace.
            EXPECT_EQ(d.pixel(0, 0)[1], pngSample(c.spec, 0, 0, 1));
        }
    }

    // An RGBA target asked for by the caller gets the transparent colour as alpha 0.
    DecoderPNG decoder;
    decoder.setDataSource(makePng(pngSpec(5, 4, 2, 8, true)));
    Decoder::HeaderInfo info;
    // The header would suggest an RGB target for this image. The test builds an RGBA one itself,
    // so the colour space of the target, not the reported one, decides whether alpha is produced.
    ASSERT_TRUE(decoder.readHeader(info));
    std::vector<std::uint8_t> buffer;
    const DecodeTarget target = plainTarget(buffer, 5, 4, ColorSpace::RGBA);
    ASSERT_TRUE(decoder.readPixels(target));
    // Byte 3 is the alpha of pixel (0, 0), which has the transparent colour. The next check reads
    // byte (1 * 5 + 2) * 4 + 3 = 31, the alpha of pixel (2, 1), which must stay opaque.
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(buffer[(1 * 5 + 2) * 4 + 3], 255);
}

TEST(DecoderPNG, TextChunksBecomeMetadata) {
    PngSpec spec;
    // Keys and values arrive as plain strings: "false" stays text, and its meaning is left to
    // whoever reads the metadata.
    spec.texts = {{"mipmaps", "true"}, {"hdr", "false"}};
    const Decoded d = decodeBytes<DecoderPNG>(makePng(spec));
    ASSERT_TRUE(d.header);
    EXPECT_EQ(d.info.metadata.at("mipmaps"), "true");
    EXPECT_EQ(d.info.metadata.at("hdr"), "false");
}

TEST(DecoderPNG, TruncatedDataFailsWithTheLibraryMessage) {
    Bytes bytes = makePng(pngSpec(32, 32, 6, 8));
    // A PNG ends with a 12-byte IEND chunk, so cutting 30 bytes also reaches into the image data
    // before it. The header at the front stays whole, which is why only the pixels fail.
    bytes.resize(bytes.size() - 30);
    DecoderPNG decoder;
    decoder.setDataSource(std::move(bytes));
    // libpng's own error handler reports it.
    ::testing::internal::CaptureStderr();
    const Decoded d = decodeWith(decoder);
    // The captured text is fetched before the first assertion. If an assertion left the test
    // earlier, the capture would stay on and swallow the output of later tests.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(d.header);
    EXPECT_FALSE(d.pixels);
    EXPECT_NE(printed.find("libpng error: PNG input buffer is incomplete\n"), std::string::npos) << printed;
}

TEST(DecoderPNG, TargetOfAnotherShapeIsRefused) {
    DecoderPNG decoder;
    decoder.setDataSource(makePng(pngSpec(5, 4, 6, 8)));
    Decoder::HeaderInfo info;
    ASSERT_TRUE(decoder.readHeader(info));
    std::vector<std::uint8_t> buffer;
    // RGBA rows need 4 bytes a pixel; a grey target of the same size is too small.
    EXPECT_FALSE(decoder.readPixels(plainTarget(buffer, 5, 4, ColorSpace::Grayscale)));
    // The header is read again so that the second refusal starts from a fresh read and is down to
    // the width alone, 6 against 5.
    decoder.readHeader(info);
    EXPECT_FALSE(decoder.readPixels(plainTarget(buffer, 6, 4, ColorSpace::RGBA)));
}

TEST(DecoderPNG, ReadsFromAFileSourceAgainAfterANewHeader) {
    const Bytes bytes = makePng(pngSpec(5, 4, 2, 8));
    DecoderPNG decoder;
    // The stream is set only once. Each decodeWith call starts with readHeader, which has to go
    // back to the start of the file for the second run to give the same bytes.
    decoder.setDataSource(streamOf(bytes));
    Decoded first = decodeWith(decoder);
    Decoded second = decodeWith(decoder);
    ASSERT_TRUE(first.pixels);
    ASSERT_TRUE(second.pixels);
    EXPECT_EQ(first.data, second.data);
}

TEST(DecoderJPEG, ComponentsGiveGreyOrRgb) {
    // 9 x 7 is not a multiple of JPEG's 8 x 8 blocks in either direction, so edge blocks have to
    // be clipped.
    const Decoded grey = decodeBytes<DecoderJPEG>(makeJpeg(9, 7, 1));
    ASSERT_TRUE(grey.pixels);
    EXPECT_EQ(grey.colorSpace, ColorSpace::Grayscale);
    // JPEG is lossy, so values are compared with a tolerance: 2 for grey and 3 for colour, where
    // the conversion between colour spaces adds rounding.
    EXPECT_NEAR(grey.pixel(4, 3)[0], 60, 2);
    EXPECT_EQ(grey.info.sourceFormat, SourceFormat::Jpeg);

    const Decoded forced = decodeBytes<DecoderJPEG>(makeJpeg(9, 7, 1), true);
    ASSERT_TRUE(forced.pixels);
    EXPECT_EQ(forced.colorSpace, ColorSpace::RGB);
    // (8, 6) is the last pixel of the 9 x 7 image, and its blue channel must equal the grey value.
    EXPECT_NEAR(forced.pixel(8, 6)[2], 60, 2);

    const Decoded rgb = decodeBytes<DecoderJPEG>(makeJpeg(9, 7, 3));
    ASSERT_TRUE(rgb.pixels);
    EXPECT_EQ(rgb.colorSpace, ColorSpace::RGB);
    EXPECT_NEAR(rgb.pixel(0, 0)[0], 60, 3);
    EXPECT_NEAR(rgb.pixel(0, 0)[2], 160, 3);
}

TEST(DecoderJPEG, CommentsBecomeTrimmedPairs) {
    const Decoded d = decodeBytes<DecoderJPEG>(
        makeJpeg(8, 8, 3, {"  hdr :  true \r\n", " mipmaps ", "dataFormat:", "k: first", "k: second"}));
    ASSERT_TRUE(d.header);
    // Blanks around key and value are dropped, the line end included. A key without a value, with
    // or without its colon, reads as "true", and of two comments with the same key the later one
    // wins.
    EXPECT_EQ(d.info.metadata.at("hdr"), "true");
    EXPECT_EQ(d.info.metadata.at("mipmaps"), "true");
    EXPECT_EQ(d.info.metadata.at("dataFormat"), "true");
    EXPECT_EQ(d.info.metadata.at("k"), "second");
    // A blank comment is not an error: it gives an empty key with the value "true".
    EXPECT_EQ(jpegCommentToMetadata(" \t "), (std::pair<std::string, std::string>{"", "true"}));
    // Only the first colon separates key and value, so values may contain colons themselves.
    EXPECT_EQ(jpegCommentToMetadata("a: b: c"), (std::pair<std::string, std::string>{"a", "b: c"}));
}

TEST(DecoderJPEG, DecodesOnceAndFailsOnBrokenData) {
    DecoderJPEG decoder;
    decoder.setDataSource(streamOf(makeJpeg(16, 16, 3)));
    Decoded d = decodeWith(decoder);
    ASSERT_TRUE(d.pixels);
    std::vector<std::uint8_t> buffer;
    // The first decode released the decompressor and the file source, so a second readPixels
    // without a new header fails although the target fits.
    EXPECT_FALSE(decoder.readPixels(plainTarget(buffer, 16, 16, ColorSpace::RGB)));

    // The data stops inside the length field of the first segment, long before the image size, so
    // the header itself fails.
    EXPECT_FALSE(decodeBytes<DecoderJPEG>({0xFF, 0xD8, 0xFF, 0xE0, 0x00}).header);
    // Cut inside the scan: the header reads, the pixels do not.
    Bytes truncated = makeJpeg(64, 64, 3);
    // FF DA is the marker that starts a scan. Writing the bound as i + 1 < size keeps the look at
    // the next byte inside the data.
    for (std::size_t i = 0; i + 1 < truncated.size(); ++i)
        if (truncated[i] == 0xFF && truncated[i + 1] == 0xDA) {
            // 16 bytes are kept from the marker on. A scan header for three components takes 14 of
            // them, marker included, which leaves two bytes of scan data.
            truncated.resize(i + 16);
            break;
        }
    const Decoded half = decodeBytes<DecoderJPEG>(truncated);
    EXPECT_TRUE(half.header);
    EXPECT_FALSE(half.pixels);
}

TEST(DecoderWebP, AlphaDecidesRgbaUnlessForced) {
    const Decoded alpha = decodeBytes<DecoderWebP>(makeWebp(6, 5, true));
    ASSERT_TRUE(alpha.pixels);
    EXPECT_EQ(alpha.colorSpace, ColorSpace::RGBA);
    EXPECT_EQ(alpha.info.sourceFormat, SourceFormat::WebP);
    // Values are compared exactly here, without the tolerance the JPEG tests need.
    EXPECT_EQ(alpha.pixel(3, 2)[0], 90);
    EXPECT_EQ(alpha.pixel(3, 2)[1], 60);
    EXPECT_EQ(alpha.pixel(3, 2)[3], 103);

    const Decoded forced = decodeBytes<DecoderWebP>(makeWebp(6, 5, true), true);
    ASSERT_TRUE(forced.pixels);
    EXPECT_EQ(forced.colorSpace, ColorSpace::RGB);
    // Green is still 60 although the alpha at this pixel is 103: forcing RGB drops the alpha
    // channel and does not blend the colour with it.
    EXPECT_EQ(forced.pixel(3, 2)[1], 60);

    DecoderWebP fromFile;
    // This case covers two things at once: reading from a stream, and an image without alpha that
    // reports RGB with forceRGB left off.
    fromFile.setDataSource(streamOf(makeWebp(6, 5, false)));
    const Decoded opaque = decodeWith(fromFile);
    ASSERT_TRUE(opaque.pixels);
    EXPECT_EQ(opaque.colorSpace, ColorSpace::RGB);
}

TEST(DecoderWebP, RiffThatIsNotWebPFailsAtTheHeader) {
    const Bytes wav = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    DecoderWebP decoder;
    // The signature check stops short of the form type at byte 8, so any RIFF file gets past it. A
    // WAV file like this one has to be turned away by the header read.
    EXPECT_TRUE(decoder.checkFormatSignature(wav));
    EXPECT_FALSE(decodeBytes<DecoderWebP>(wav).header);
}

TEST(DecoderWebP, TargetOfAnotherSizeIsRefused) {
    DecoderWebP decoder;
    decoder.setDataSource(makeWebp(6, 5, true));
    Decoder::HeaderInfo info;
    ASSERT_TRUE(decoder.readHeader(info));
    std::vector<std::uint8_t> buffer;
    // The width is 3 where the image has 6. The decoder must refuse and neither scale nor crop.
    EXPECT_FALSE(decoder.readPixels(plainTarget(buffer, 3, 5, ColorSpace::RGBA)));
    // The size fits this time, but BGRA is not an output of this decoder, and it must not write
    // RGBA order into such a target.
    EXPECT_FALSE(decoder.readPixels(plainTarget(buffer, 6, 5, ColorSpace::BGRA)));
}

TEST(DecoderOpenCV, ExrAndHdrAreRecognisedThenRefused) {
    const Bytes exr = {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0};
    const Bytes hdr = {'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E', '\n'};
    DecoderEXR exrDecoder;
    DecoderHDR hdrDecoder;
    EXPECT_TRUE(exrDecoder.checkFormatSignature(exr));
    EXPECT_TRUE(hdrDecoder.checkFormatSignature(hdr));
    // Nine bytes hold only the beginning of the signature, and a partial match does not count.
    EXPECT_FALSE(hdrDecoder.checkFormatSignature(Bytes(hdr.begin(), hdr.begin() + 9)));
    // A matching signature is no promise that the file can be read: both formats fail at the
    // header, before a target is needed.
    EXPECT_FALSE(decodeBytes<DecoderEXR>(exr).header);
    EXPECT_FALSE(decodeBytes<DecoderHDR>(hdr).header);
}

TEST(Decoder, FileNameExtensions) {
    DecoderJPEG jpeg;
    // Case is ignored, and only the last dot of the file name counts, not the one in the folder
    // "textures.v2".
    EXPECT_TRUE(jpeg.checkFileNameExtension("lens/textures.v2/Photo.JPG"));
    EXPECT_TRUE(jpeg.checkFileNameExtension("a.jpeg"));
    // A dot in a folder name is not an extension, a bare "jpg" has no dot at all, and ".jpgx" must
    // not match by its first letters.
    EXPECT_FALSE(jpeg.checkFileNameExtension("folder.jpg/photo"));
    EXPECT_FALSE(jpeg.checkFileNameExtension("jpg"));
    EXPECT_FALSE(jpeg.checkFileNameExtension("a.jpgx"));
    DecoderPNG png;
    // A backslash path works as well, whatever the platform's own separator is.
    EXPECT_TRUE(png.checkFileNameExtension("C:\\x\\y.Png"));
    EXPECT_TRUE(png.checkFormatSignature(makePng({})));
    // Data shorter than the eight-byte PNG signature is a plain mismatch, even though these two
    // bytes agree with it.
    EXPECT_FALSE(png.checkFormatSignature({0x89, 0x50}));
}

TEST(Decoder, NoSourceFailsTheHeader) {
    DecoderPNG png;
    DecoderJPEG jpeg;
    DecoderWebP webp;
    Decoder::HeaderInfo info;
    EXPECT_FALSE(png.readHeader(info));
    EXPECT_FALSE(jpeg.readHeader(info));
    EXPECT_FALSE(webp.readHeader(info));
    // Setting a path that does not exist raises nothing here; the failure shows as false from
    // readHeader.
    png.setDataSourcePath("/nonexistent/folder/image.png");
    EXPECT_FALSE(png.readHeader(info));
}

}  // namespace
}  // namespace BV::ImageIO
