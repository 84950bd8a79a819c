// The image loader: decoder choice by leading bytes, size limit, targets, failures.
#include <gtest/gtest.h>

#include <cstdio>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Encryption/Cryptor.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/DecompressorETC.h"
#include "Src/Image/GPUUploadableImage.h"
#include "Src/Image/IO/internal/ImageDecoderJPEG.h"
#include "Src/Image/IO/internal/ImageDecoderOpenCV.h"
#include "Src/Image/IO/internal/ImageDecoderPNG.h"
#include "Src/Image/IO/internal/ImageFileReaderRegistration.h"
#include "Src/Image/IO/ImageLoader.h"
#include "Src/Image/IO/tests/support/ImageFixtures.h"
#include "Src/Image/ImageGPUCompressed.h"
#include "Src/Image/ImageLoading.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"
#include "Src/Image/Formats/ColorSpace.h"

using QuorTesting::TempFolder;

namespace BV::ImageIO {
namespace {

using namespace Testing;

// The range constructor copies zero bytes too. A PNG has them right after its signature, in the
// chunk length 00 00 00 0D, so a conversion that stopped at a zero would cut the fixture short.
std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs f and returns the text of the E it throws, or of a type derived from E. Another exception
// type passes through and fails the test. When nothing is thrown, the placeholder text enters the
// comparison, so a missing exception shows up as a readable mismatch.
template <class E, class F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<no exception>";
}

// The file holds PNG bytes under a .jpg name, so a decoder picked by extension would fail the
// first check.
TEST(Loader, ChoosesTheDecoderByBytesNotByName) {
    TempFolder folder;
    const std::string path = folder.write("photo.jpg", asText(makePng(pngSpec(4, 3, 2, 8))));
    Loader loader(path, false, false);
    EXPECT_NE(dynamic_cast<const DecoderPNG*>(loader.decoder()), nullptr);
    const GPUUploadableImage image = loader.readImage();
    ASSERT_TRUE(image.isImageBase());
    EXPECT_EQ(image.getWidth(), 4);
    EXPECT_NE(dynamic_cast<ImageObjC*>(image.imageBase()), nullptr);
    EXPECT_EQ(image.imageBase()->colorSpace, ColorSpace::RGB);
    // Picks row 1, column 2, channel 1 out of tightly packed RGB: (1 * 4 + 2) * 3 + 1 = 19. The
    // fixture's formula gives 2 * 40 + 1 * 7 + 1 * 50 = 137 for that sample.
    EXPECT_EQ(image.imageBase()->data[(1 * 4 + 2) * 3 + 1], pngSample(pngSpec(4, 3, 2, 8), 2, 1, 1));
    EXPECT_EQ(Loader::sniffLength(), 10u);
}

TEST(Loader, ShortSignaturesAndUnknownBytes) {
    // Five bytes are fewer than the sniff length of 10, yet they are enough for the JPEG
    // signature. The match says nothing about the rest of the data, so the failure comes later, at
    // the header.
    Loader jpeg(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00});
    EXPECT_NE(dynamic_cast<const DecoderJPEG*>(jpeg.decoder()), nullptr);
    EXPECT_EQ(messageOf<Exception>([&] { jpeg.readImage(); }), "Cannot read image header");

    Loader tiny(Bytes{0xFF, 0xD8});
    EXPECT_FALSE(tiny.hasDecoder());

    // Without a decoder the calls differ in how they report it: getHeaderInfo gives a zero size,
    // readImage throws, and readImageTo returns true and leaves its target alone. A true result
    // from readImageTo therefore does not prove that pixels were written; hasDecoder tells the
    // cases apart.
    Loader text(Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    EXPECT_FALSE(text.hasDecoder());
    const Decoder::HeaderInfo header = text.getHeaderInfo();
    EXPECT_EQ(header.width, 0u);
    EXPECT_EQ(header.height, 0u);
    EXPECT_EQ(messageOf<Exception>([&] { text.readImage(); }), "Wrong target OS for readFromOpenCV");
    GPUUploadableImage untouched(std::make_shared<ImageBase>(2, 2, ColorSpace::RGB, true));
    EXPECT_TRUE(text.readImageTo(&untouched));
    EXPECT_EQ(untouched.getWidth(), 2);

    Loader exr(Bytes{0x76, 0x2F, 0x31, 0x01, 0, 0, 0, 0});
    EXPECT_NE(dynamic_cast<const DecoderEXR*>(exr.decoder()), nullptr);
    EXPECT_EQ(messageOf<Exception>([&] { exr.readImage(); }), "Cannot read image header");
}

TEST(Loader, SizeLimitIsOneHundredMebibytes) {
    // Colour type 6 has 4 bytes per pixel, so 5120 * 5120 * 4 is exactly 104857600, and the limit
    // itself is still accepted. One more column adds 20480 bytes and is refused. The fixture has
    // no pixel data, so the check has to work from the header alone.
    Loader atLimit(makePngHeaderOnly(5120, 5120, 6));
    EXPECT_TRUE(atLimit.readImageHeader());
    Loader over(makePngHeaderOnly(5121, 5120, 6));
    EXPECT_EQ(messageOf<Exception>([&] { over.readImageHeader(); }),
              "Image with w: 5121, h: 5120 is over 104857600 bytes");
    // The header was reset, so asking for it reads it again, over the limit again.
    EXPECT_THROW(over.getHeaderInfo(), Exception);
}

TEST(Loader, FailedDataEmptiesTheTarget) {
    Bytes bytes = makePng(pngSpec(32, 32, 6, 8));
    // The last 12 bytes are the IEND chunk, so cutting 40 also removes the end of the compressed
    // pixels. The header stays whole, which is why initImage still reports a width of 32 and the
    // failure waits for the pixel read.
    bytes.resize(bytes.size() - 40);
    Loader loader(std::move(bytes));
    GPUUploadableImage image = loader.initImage();
    EXPECT_EQ(image.getWidth(), 32);
    EXPECT_FALSE(loader.readImageTo(&image));
    ASSERT_TRUE(image.isImageBase());
    // After a failed read the target is still an image object with its colour space, but with
    // width 0, so old or half-decoded pixels cannot be taken for a result.
    EXPECT_EQ(image.getWidth(), 0);
    EXPECT_EQ(image.imageBase()->colorSpace, ColorSpace::RGBA);

    Bytes again = makePng(pngSpec(32, 32, 6, 8));
    again.resize(again.size() - 40);
    Loader throwing(std::move(again));
    // The same damage seen through readImage, which throws where readImageTo returns false.
    EXPECT_EQ(messageOf<Exception>([&] { throwing.readImage(); }), "Cannot read image data");
}

TEST(Loader, MissingPathThrowsFileNotFound) {
    try {
        Loader loader("/nonexistent/quor/image.png", false, false);
        // Reached when the constructor does not throw. The file is opened during construction, so
        // there is no loader object to ask about the error.
        FAIL() << "no exception";
    } catch (const FilterException& e) {
        EXPECT_EQ(e.additionalInfo, "File not found");
    }
}

TEST(Loader, EncipheredFileIsMatchedOnItsDecipheredBytes) {
    TempFolder folder;
    const std::string plain = folder.write("plain.png", asText(makePng(pngSpec(6, 2, 6, 8))));
    const auto sealed = Cryptor::cryptFileToMemory(plain.c_str(), Cryptor::encrypt);
    // An empty result would be written out as an empty file and would show up further down as a
    // missing decoder, hiding the real cause.
    ASSERT_FALSE(sealed.empty());
    const std::string path = folder.write("sealed.bin", std::string(sealed.begin(), sealed.end()));
    // With both flags set, the bytes are deciphered before the signature is compared, and the RGBA
    // source comes out as RGB. The .bin name gives no hint of the format.
    Loader loader(path, true, true);
    ASSERT_NE(dynamic_cast<const DecoderPNG*>(loader.decoder()), nullptr);
    const GPUUploadableImage image = loader.readImage();
    EXPECT_EQ(image.getWidth(), 6);
    EXPECT_EQ(image.imageBase()->colorSpace, ColorSpace::RGB) << "forceRGB drops the alpha";
}

TEST(Loader, InputFileStaysWithTheCallerWithoutAMatch) {
    const Bytes text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    std::unique_ptr<IO::IInputFile> file = std::make_unique<IO::SpanInputFile>(text.data(), text.size());
    Loader loader(std::move(file));
    // std::move only offers the pointer. It is still set here because the constructor takes it by
    // reference and moves from it after a decoder has matched; a by-value parameter would have
    // emptied it in either case.
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(loader.hasDecoder());

    const Bytes jpeg = makeJpeg(8, 8, 3, {"hdr: true"});
    std::unique_ptr<IO::IInputFile> image = std::make_unique<IO::SpanInputFile>(jpeg.data(), jpeg.size());
    Loader taking(std::move(image));
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(taking.readImage().getWidth(), 8);
    // The JPEG comment "hdr: true" is split at the colon into key and value, and the metadata can
    // still be asked for after the pixels were read.
    EXPECT_EQ(taking.getHeaderInfo().metadata.at("hdr"), "true");
}

TEST(Loader, StreamConstructorReadsWebP) {
    FILE* stream = std::tmpfile();
    const Bytes webp = makeWebp(5, 4, true);
    std::fwrite(webp.data(), 1, webp.size(), stream);
    // Writing leaves the position at the end, and C wants a reposition between writing to a stream
    // and reading from it.
    std::rewind(stream);
    Loader loader(stream);
    const GPUUploadableImage image = loader.readImage();
    EXPECT_EQ(image.imageBase()->colorSpace, ColorSpace::RGBA);
    // Byte 3 is the alpha of the first pixel, which the fixture sets to 100 + x with x = 0. The
    // WebP is lossless, so an exact comparison holds.
    EXPECT_EQ(image.imageBase()->data[3], 100);
}

TEST(Loader, PvrOnADesktopContextDecodesOnTheCpu) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    PvrSpec spec;
    spec.pixelFormat = 23;
    spec.width = 8;
    spec.height = 8;
    // 8x8 pixels are 2 * 2 blocks of 16 bytes each.
    spec.blocks = randomBytes(4 * 16, 21);
    Loader loader(makePvr(spec));
    const GPUUploadableImage image = loader.readImage();
    ASSERT_TRUE(image.isImageBase());
    // A dataSize of 0 marks the CPU path: there are no blocks to hand to the GPU.
    EXPECT_EQ(loader.getHeaderInfo().dataSize, 0u);
    std::vector<std::uint8_t> expected(8 * 8 * 4);
    // The expected pixels come from the same decompressor, so this checks the route and the
    // arguments passed to it, not the ETC2 arithmetic.
    ASSERT_TRUE(DecompressorETC::decompressETC2_RGBA(spec.blocks.data(), spec.blocks.size(), expected.data(), 8, 8));
    EXPECT_EQ(std::vector<std::uint8_t>(image.imageBase()->data, image.imageBase()->data + expected.size()), expected);
}

TEST(Loader, SidesBeyondSignedThirtyTwoBitsAreRefused) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    // No blocks are needed for a picture of height 0, whatever its width claims.
    PvrSpec spec;
    // One more than the largest signed 32-bit value, so a cast to int would turn the width
    // negative.
    spec.width = 0x80000000u;
    spec.height = 0;
    Loader loader(makePvr(spec));
    EXPECT_FALSE(loader.readImageHeader());
    EXPECT_EQ(messageOf<Exception>([&] { loader.readImage(); }), "Cannot read image header");
}

TEST(GPUUploadableImage, ViewsOfBothKinds) {
    const GPUUploadableImage plain(std::make_shared<ImageBase>(3, 2, ColorSpace::RGB, true));
    EXPECT_TRUE(plain.isImageBase());
    // For plain images the expected count is the base-2 logarithm of the longer side, rounded
    // down: 640 gives 9 because 2^9 = 512 fits and 1024 does not, and 1x1 gives 0.
    for (auto [w, h, levels] :
         {std::tuple{640, 480, 9}, {1, 1, 0}, {255, 3, 7}, {256, 1, 8}, {1025, 1024, 10}, {4096, 2, 12}})
        EXPECT_EQ(plain.getMipmapLevels(w, h), levels) << w << "x" << h;
    std::shared_ptr<ImageGPUCompressed> blocks = ImageGPUCompressed::getInstance(ImageCompressedFormat::ETC2_RGB8);
    blocks->initialize(256, 128, ImageCompressedFormat::ETC2_RGB8, blocks->getDataSize(256, 128));
    const GPUUploadableImage compressed(blocks);
    EXPECT_FALSE(compressed.isImageBase());
    EXPECT_EQ(compressed.getWidth(), 256);
    EXPECT_EQ(compressed.getHeight(), 128);
    // Compressed images follow another count: 5 here, where a plain image with a longer side of
    // 256 gives 8.
    EXPECT_EQ(compressed.getMipmapLevels(256, 128), 5);
    // The wrapper shows the blocks' own memory and makes no copy.
    EXPECT_EQ(compressed.getDataPtr(), blocks->getDataPtr());
}

TEST(ImageFileReader, EngineImageFilesReadThroughTheLoader) {
    TempFolder folder;
    const std::string path = folder.write("tex.webp", asText(makeWebp(3, 2, false)));
    // The loader is the entry's reader without any setup call.
    auto image = ImageLoading::loadImage(path, false);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->colorSpace, ColorSpace::RGB);
    EXPECT_EQ(ImageLoading::readImageHeader(path)->height, 2);
    // Unreadable content gives a null pointer at this entry, where Loader::readImage throws, so
    // callers have to test the result.
    EXPECT_EQ(ImageLoading::loadImage(folder.write("bad.png", "not an image"), false), nullptr);
}

}  // namespace
}  // namespace BV::ImageIO

namespace BV::ImageIO {
namespace {

TEST(ColorSpaceSize, UndefinedCountsZeroAndAsserts) {
    std::vector<std::string> lines;
    // Starting at -1 keeps an untouched variable apart from the 0 that the calls return.
    int undefined = -1, outside = -1, rgb = -1;
    {
        // The capture lives in its own scope and its lines are copied out first, so the checks
        // below run after it has ended.
        BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
        undefined = bytesPerPixelOfColorSpace(ColorSpace::Undefined);
        outside = bytesPerPixelOfColorSpace(static_cast<ColorSpace>(15));
        rgb = bytesPerPixelOfColorSpace(ColorSpace::RGB);
        lines = log.lines();
    }
    EXPECT_EQ(undefined, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(rgb, 3);
    // Three calls leave two lines: Undefined and the out-of-range 15 log one each, RGB none. The
    // failed assertion is logged and the call still returns.
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_NE(line.find("Assertion failed - Undefined colorspace"), std::string::npos) << line;
}

}  // namespace
}  // namespace BV::ImageIO

namespace BV::ImageIO {
namespace {

TEST(ImageFromFile, TakesTheLoadersPixelsAndItsErrors) {
    TempFolder folder;
    const PngSpec spec = pngSpec(5, 3, 6, 8);
    const std::string path = folder.write("photo.jpg", asText(makePng(spec)));
    ImageObjC image(path, false, false);
    ASSERT_EQ(image.width, 5);
    ASSERT_EQ(image.height, 3);
    EXPECT_EQ(image.colorSpace, ColorSpace::RGBA);
    ASSERT_NE(image.data, nullptr);
    // Steps rows by bytesPerRow, so it holds with row padding as well. Row 2, column 4, channel 1
    // has the sample 4 * 40 + 2 * 7 + 50 = 224.
    EXPECT_EQ(image.data[2 * image.bytesPerRow + 4 * 4 + 1], pngSample(spec, 4, 2, 1));
    EXPECT_EQ(ImageBase(path, true, false).colorSpace, ColorSpace::RGB);

    // The constructor passes the loader's exceptions on, so a failed load leaves no image object
    // behind.
    EXPECT_THROW(ImageBase(folder.file("missing.png"), false, false), FilterException);
    EXPECT_EQ(messageOf<Exception>([&] { ImageBase(folder.write("note.txt", "plain text"), false, false); }),
              "Wrong target OS for readFromOpenCV");
    // This file has a valid header and an empty IDAT chunk, so the error is the one for data, not
    // the one for the header.
    EXPECT_EQ(messageOf<Exception>(
                  [&] { ImageBase(folder.write("cut.png", asText(makePngHeaderOnly(4, 4, 2))), false, false); }),
              "Cannot read image data");
}

}  // namespace
}  // namespace BV::ImageIO
