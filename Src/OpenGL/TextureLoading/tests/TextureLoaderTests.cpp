// Texture loader and uploaders on a headless context: size limits, layouts,
// mipmap bands (plain and compressed), HDR re-encoding and downscaling.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/DecompressorETC.h"
#include "Src/Image/IO/tests/support/ImageFixtures.h"
#include "Src/Image/ImageGPUCompressed.h"
#include "Src/OpenGL/TextureLoading/internal/HdrEncoding.h"
#include "Src/OpenGL/TextureLoading/TextureLoader.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

using QuorTesting::TempFolder;

namespace BV {
namespace {

using namespace ImageIO::Testing;

// Writes the picture of a spec as a file and gives back the path the tests hand to the loader. A
// name used twice in one folder names the same file, so the later picture replaces the earlier
// one.
std::string pngFile(TempFolder& folder, const std::string& name, PngSpec spec) {
    const Bytes bytes = makePng(spec);
    return folder.write(name, std::string(bytes.begin(), bytes.end()));
}

// Turns a throw into text that EXPECT_EQ can compare. Exceptions not derived from std::exception
// pass through and fail the test by themselves.
template <class F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Matches no expected message, so a call that wrongly succeeds fails the comparison and shows
    // why.
    return "<no exception>";
}

// Reads one mipmap level back into tightly packed bytes. The caller must pass the level's true
// size and a channel count that fits the format, because the buffer is sized from these alone.
// Leaves the 2D target unbound.
std::vector<std::uint8_t> readLevel(GLuint texture, int level, int width, int height, GLenum format, int channels) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * channels);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL pads rows to four bytes by default: a 5-pixel RGB row of 15 bytes would be written as 16
    // and run past the end of the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// Mesa reads compressed textures back as RGBA only.
std::vector<std::uint8_t> rgbOf(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    return rgb;
}

// One row of the size table: the picture's size on disk, the loader's downscale flag and the size
// expected afterwards. An expectedWidth of 0 alone selects the refusal branch, so expectedHeight
// is not read there.
struct SizeCase {
    int width, height;
    bool downscale;
    int expectedWidth, expectedHeight;  // 0: the size is refused
};

// "W4096H1024Downscaled": stable test names for CTest.
std::string caseName(const SizeCase& c) {
    return "W" + std::to_string(c.width) + "H" + std::to_string(c.height) + (c.downscale ? "Downscaled" : "");
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SizeCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << caseName(c); }

class TextureSizes : public ::testing::TestWithParam<SizeCase> {};

// The constructor settles the final size from the header, and readData must then deliver a picture
// of just that size. Nothing is uploaded, so no GL context is needed.
TEST_P(TextureSizes, LimitOrDownscale) {
    const SizeCase& c = GetParam();
    TempFolder folder;
    const std::string path = pngFile(folder, "t.png", pngSpec(c.width, c.height, 0, 8));
    if (c.expectedWidth == 0) {
        // The refusal comes from the constructor, before any pixel is decoded, and names the size
        // found in the file.
        EXPECT_EQ(messageOf([&] { TextureLoader(path, false, false, c.downscale); }),
                  "Texture size not allowed: - [" + std::to_string(c.width) + "; " + std::to_string(c.height) +
                      "]. Max size allowed: [2048; 2048]. Texture filename: " + path);
        return;
    }
    TextureLoader loader(path, false, false, c.downscale);
    EXPECT_EQ(loader.getWidth(), c.expectedWidth);
    EXPECT_EQ(loader.getHeight(), c.expectedHeight);
    ASSERT_TRUE(loader.readData());
    EXPECT_EQ(loader.getImage().getWidth(), c.expectedWidth);
    EXPECT_EQ(loader.getImage().getHeight(), c.expectedHeight);
}

// The longer side is brought to 2048 and the other follows, rounded down: 1000 x 3000 gives 1000 *
// 2048 / 3000 = 682.67, so 682. The limit itself is allowed: 2048 passes without downscaling and
// 2049 does not.
INSTANTIATE_TEST_SUITE_P(Sizes, TextureSizes,
                         ::testing::Values(SizeCase{4096, 1024, false, 0, 0}, SizeCase{4096, 1024, true, 2048, 512},
                                           SizeCase{1000, 3000, true, 682, 2048}, SizeCase{2048, 16, false, 2048, 16},
                                           SizeCase{2049, 16, false, 0, 0}),
                         [](const auto& info) { return caseName(info.param); });

TEST(TextureLoader, MultiplePlaneLayoutsReadTheirMetadata) {
    TempFolder folder;
    // Each call rewrites the same p.png, so one path serves all the messages below. The loader is
    // returned as an unnamed temporary and built directly in the caller's variable; its unique_ptr
    // members and declared destructor leave it neither copyable nor movable, so returning a named
    // local would not compile.
    auto load = [&](std::vector<std::pair<std::string, std::string>> texts) {
        return TextureLoader(pngFile(folder, "p.png", pngSpec(8, 8, 2, 8, false, false, std::move(texts))), false,
                             false, true);
    };
    const std::string path = folder.file("p.png");
    // A width of 2048 is refused for an array layout, although a plain picture of that width
    // loads.
    EXPECT_EQ(messageOf([&] {
                  load({{"dataFormat", "Custom2DArray"}, {"width", "2048"}, {"height", "4"}});
              }),
              "Invalid width 2048; filename: " + path);
    EXPECT_EQ(messageOf([&] {
                  load({{"dataFormat", "Custom3D"}, {"width", "4"}, {"height", "4"}});
              }),
              "Cannot read depth; filename: " + path);
    // The size of one plane comes from the metadata: the 8 x 8 of the PNG header does not stand in
    // for a missing width.
    EXPECT_EQ(messageOf([&] {
                  load({{"dataFormat", "CustomCubemap"}, {"height", "4"}});
              }),
              "Cannot read width; filename: " + path);
    EXPECT_EQ(messageOf([&] {
                  load({{"dataFormat", "Volume"}});
              }),
              "Invalid image data format Volume; filename: " + path);
    // Numbers are whole decimal texts, and levels are not negative.
    EXPECT_EQ(messageOf([&] {
                  load({{"dataFormat", "Custom2DArray"}, {"width", "4px"}, {"height", "2"}});
              }),
              "Invalid width 4px; filename: " + path);
    EXPECT_EQ(messageOf([&] {
                  load({{"dataFormat", "CustomCubemap"}, {"width", "4"}, {"height", "4"}, {"mipmapLevels", "-1"}});
              }),
              "Invalid mipmapLevels -1; filename: " + path);
    // Eight layers of 4 x 2 hold 64 pixels, as many as the 8 x 8 picture. getWidth then reports
    // the width of a layer, 4, and not that of the picture.
    TextureLoader array = load(
        {{"dataFormat", "Custom2DArray"}, {"width", "4"}, {"height", "2"}, {"arrayCount", "8"}, {"mipmapLevels", "2"}});
    EXPECT_EQ(array.getDataFormat(), TextureLoader::DataFormat::Custom2DArray);
    EXPECT_EQ(array.getLayerCount(), 8);
    EXPECT_EQ(array.getWidth(), 4);
    EXPECT_EQ(array.getMipLevels(), 2);
}

TEST(HdrEncoding, ScalesColourIntoAlpha) {
    const auto& table = HdrEncoding::decodeTable();
    EXPECT_FLOAT_EQ(table[64], 0.14998387f);
    EXPECT_FLOAT_EQ(table[255], 49.284111f);
    // Strictly increasing values mean that no two bytes decode to the same brightness.
    for (int i = 1; i < 256; ++i)
        ASSERT_LT(table[i - 1], table[i]) << i;
    // Byte 255 decodes to 49.28, above 1.0, so the scale drops to 255 / 49.28 = 5.17, stored as
    // alpha 5, and red lands on 255. Black needs no scaling and keeps alpha 255. The count passed
    // is in pixels, not bytes.
    const std::uint8_t rgb[6] = {255, 0, 0, 0, 0, 0};
    std::uint8_t rgba[8] = {};
    HdrEncoding::encodeRgbToRgba(rgb, rgba, 2);
    EXPECT_EQ(std::vector<int>(rgba, rgba + 8), (std::vector<int>{255, 0, 0, 5, 0, 0, 0, 255}));
    // Channels round to the nearest byte: 3 decodes to 0.011 and scales by 255 to 2.8.
    const std::uint8_t dim[3] = {3, 0, 0};
    // Only the first four bytes of rgba are rewritten here; the rest still hold the black pixel
    // from the call before, so the check stops at four.
    HdrEncoding::encodeRgbToRgba(dim, rgba, 1);
    EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{3, 0, 0, 255}));
}

// Only three-channel pictures are re-encoded: four channels stay as they are.
TEST(TextureLoader, HdrPicturesWithAlphaAreKept) {
    TempFolder folder;
    const PngSpec spec = pngSpec(4, 4, 6, 8, false, false, {{"hdr", "true"}});
    TextureLoader loader(pngFile(folder, "h.png", spec), false, false, false);
    ASSERT_TRUE(loader.readData());
    const ImageBase* picture = loader.getImage().imageBase();
    ASSERT_NE(picture, nullptr);
    // Looks at pixel (1, 1): one stride down and four bytes along. Its samples must equal those of
    // the file, alpha included, though the metadata asks for HDR.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(picture->data[picture->bytesPerRow + 4 + c], pngSample(spec, 1, 1, c)) << c;
}

TEST(TextureLoader, HdrPicturesBecomeRgba) {
    TempFolder folder;
    TextureLoader loader(pngFile(folder, "h.png", pngSpec(4, 4, 2, 8, false, false, {{"hdr", "true"}})), false, false,
                         false);
    // The flag is known from the metadata before decoding; the change from RGB to RGBA shows only
    // in the picture that readData leaves.
    EXPECT_TRUE(loader.isHdr());
    ASSERT_TRUE(loader.readData());
    ASSERT_TRUE(loader.getImage().isImageBase());
    EXPECT_EQ(loader.getImage().imageBase()->colorSpace, ColorSpace::RGBA);
}

// A 256 x 384 RGB picture: level 0 below a band holding levels 1, 2, 3, ...
// Every region is filled with its level number.
std::shared_ptr<ImageBase> bandPicture(int width, int height) {
    // The arguments are the size of level 0; the band adds half its height on top, so 256 x 256
    // makes a picture of 384 rows.
    auto picture = std::make_shared<ImageBase>(width, height + height / 2, ColorSpace::RGB, true);
    auto fill = [&](int x, int y, int w, int h, std::uint8_t value) {
        for (int row = y; row < y + h; ++row)
            std::memset(picture->data + row * picture->bytesPerRow + x * 3, value, static_cast<std::size_t>(w) * 3);
    };
    // Level 0 starts right under the band and has the value 10; level n has 10 + 10n, so a wrong
    // region shows up as another level's number.
    fill(0, height / 2, width, height, 10);
    // Each level starts where the one before ends in x and half its height lower. For 256 x 256,
    // level 1 is 128 x 128 at (0, 0), level 2 is 64 x 64 at (128, 64) and level 3 is 32 x 32 at
    // (192, 96), all ending at row 128.
    int x = 0, y = 0, w = width / 2, h = height / 2;
    for (std::uint8_t level = 1; w >= 1 && h >= 1 && level < 20; ++level) {
        fill(x, y, w, h, static_cast<std::uint8_t>(10 + level * 10));
        x += w;
        y += h / 2;
        // This ends the loop: the sides are held at 1 below, so the loop condition on them would
        // stay true after the 1 x 1 level.
        if (w == 1 && h == 1)
            break;
        // A side that reaches 1 stays there while the other still halves: 32 x 16 passes through 2
        // x 1 before 1 x 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return picture;
}

TEST(GPUTextureUploader, MipmapBandLevelsComeFromTheirRegions) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    const GPUUploadableImage image(bandPicture(256, 256));
    auto uploader = GPUTextureUploader::createInstance(image);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    const int levels = image.getMipmapLevels(256, 256);
    uploader->uploadToGPU(texture, 256, 256, levels, image);
    // Sides 256, 128, 64 and 32 must hold 10, 20, 30 and 40 throughout; a region read one row or
    // column off would mix in another value.
    for (int level = 0; level <= 3; ++level) {
        const int side = 256 >> level;
        const auto pixels = readLevel(texture, level, side, side, GL_RGB, 3);
        const std::uint8_t expected = static_cast<std::uint8_t>(10 + level * 10);
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), expected), static_cast<long>(pixels.size()))
            << "level " << level;
    }
    glDeleteTextures(1, &texture);
}

// A band picture must hold level 0 below its band; a plain one taller than
// its rows is read no further than it goes.
TEST(GPUTextureUploader, APictureWithoutRoomForItsBandIsRefused) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    const GPUUploadableImage square(std::make_shared<ImageBase>(16, 16, ColorSpace::RGB, true));
    auto uploader = GPUTextureUploader::createInstance(square);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // With mipmap levels, a 16 x 16 texture needs 16 + 8 = 24 rows; this picture has 16.
    EXPECT_EQ(messageOf([&] { uploader->uploadToGPU(texture, 16, 16, 2, square); }),
              "Texture picture is smaller than its size and mipmap levels");
    glDeleteTextures(1, &texture);
}

// Level 0 of a band picture is read at the picture's stride; the row length
// goes back to its default for the next upload.
TEST(GPUTextureUploader, TheRowLengthIsResetAfterABandUpload) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    auto wide = bandPicture(32, 16);  // level 0 is 16 wide: its rows are half the stride
    const GPUUploadableImage image(wide);
    auto uploader = GPUTextureUploader::createInstance(image);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    uploader->uploadToGPU(texture, 16, 16, 1, image);
    // Starts at -1 so that a query that writes nothing cannot pass for the default 0. Row length
    // is state of the context, not of the texture, so a value left behind would skew later uploads
    // of other pictures.
    GLint rowLength = -1;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 0);
    const auto pixels = readLevel(texture, 0, 16, 16, GL_RGB, 3);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), std::uint8_t(10)), static_cast<long>(pixels.size()));
    glDeleteTextures(1, &texture);
}

TEST(TextureLoader, MipmapsNeedPowerOfTwoSides) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    TempFolder folder;
    // Two thirds of the 384 rows are level 0, hence 256 x 256, and halving 256 down to 1 takes 8
    // levels.
    TextureLoader good(pngFile(folder, "m.png", pngSpec(256, 384, 2, 8, false, false, {{"mipmaps", "true"}})), false,
                       false, false);
    EXPECT_EQ(good.getWidth(), 256);
    EXPECT_EQ(good.getHeight(), 256);
    EXPECT_EQ(good.getMipLevels(), 8);
    ASSERT_TRUE(good.readData());
    GLuint name = good.uploadToGPU();
    EXPECT_NE(name, 0u);
    glDeleteTextures(1, &name);

    // 200 x 300 splits into a level 0 of 200 x 200. Construction and decoding accept it; the
    // power-of-two rule is applied only at the upload.
    TextureLoader odd(pngFile(folder, "o.png", pngSpec(200, 300, 2, 8, false, false, {{"mipmaps", "true"}})), false,
                      false, false);
    ASSERT_TRUE(odd.readData());
    EXPECT_EQ(messageOf([&] { odd.uploadToGPU(); }), "Texture with mipmaps should have power of two size");
    // The refused upload must leave no GL error pending, since the next checked upload would throw
    // because of it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A GL error left over from before stops the checked upload; the unchecked one
// (whose uploader drops pending errors) still makes the texture.
TEST(TextureLoader, OnlyTheCheckedUploadStopsAtAnEarlierGLError) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    TempFolder folder;
    TextureLoader loader(pngFile(folder, "p.png", pngSpec(4, 2, 2, 8)), false, false, false);
    ASSERT_TRUE(loader.readData());
    glEnable(0xFFFF);  // GL_INVALID_ENUM
    EXPECT_THROW(loader.uploadToGPU(), Exception);
    // Reading a GL error clears it, so it is raised afresh for the unchecked upload.
    glEnable(0xFFFF);
    GLuint name = loader.uploadDataInternal();
    ASSERT_NE(name, 0u);
    const auto pixels = readLevel(name, 0, 4, 2, GL_RGB, 3);
    const ImageBase* picture = loader.getImage().imageBase();
    ASSERT_NE(picture, nullptr);
    // Comparing the 24 bytes in one run relies on rows without padding: four RGB pixels take 12
    // bytes, already a multiple of four.
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), picture->data));
    glDeleteTextures(1, &name);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(TextureLoader, OversizedBandPictureShrinksWithItsBand) {
    TempFolder folder;
    // Without downscaling the limit holds for the whole picture, band included,
    // even when its level 0 alone would fit.
    const std::string tall = pngFile(folder, "t.png", pngSpec(2048, 3072, 0, 8, false, false, {{"mipmaps", "true"}}));
    EXPECT_EQ(messageOf([&] { TextureLoader(tall, false, false, false); }),
              "Texture size not allowed: - [2048; 3072]. Max size allowed: [2048; 2048]. Texture filename: " + tall);

    // Level 0 is 4096 x 4096 and is halved together with its band. The loader reports level 0,
    // 2048 x 2048 with 11 levels, while the picture keeps the band and is 2048 + 1024 = 3072 rows
    // high.
    TextureLoader loader(pngFile(folder, "b.png", pngSpec(4096, 6144, 0, 8, false, false, {{"mipmaps", "true"}})),
                         false, false, true);
    EXPECT_EQ(loader.getWidth(), 2048);
    EXPECT_EQ(loader.getHeight(), 2048);
    EXPECT_EQ(loader.getMipLevels(), 11);
    ASSERT_TRUE(loader.readData());
    EXPECT_EQ(loader.getImage().getHeight(), 3072);
}

// The data size is given apart from the dimensions so that a test can build a picture holding
// fewer bytes than it claims. Random bytes serve as content because ETC2 RGB8 gives a meaning to
// every 8-byte pattern.
std::shared_ptr<ImageGPUCompressed> compressedPicture(int width, int pictureHeight, std::uint64_t dataSize) {
    std::shared_ptr<ImageGPUCompressed> image = ImageGPUCompressed::getInstance(ImageCompressedFormat::ETC2_RGB8);
    image->initialize(width, pictureHeight, ImageCompressedFormat::ETC2_RGB8, dataSize);
    const Bytes blocks = randomBytes(dataSize, 99);
    std::memcpy(image->getDataPtr(), blocks.data(), blocks.size());
    return image;
}

TEST(GPUCompressedTextureUploader, LevelsAreBlockRowsOfTheBand) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    // 16 x 24 pixels are 4 x 6 blocks of 8 bytes: 192 bytes, the first 64 for the band and the
    // other 128 for level 0.
    auto picture = compressedPicture(16, 24, 4 * 6 * 8);
    const GPUUploadableImage image(picture);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    const int levels = image.getMipmapLevels(16, 16);
    // Levels stop at 4 x 4, a single block, so 16 x 16 has only 8 x 8 and 4 x 4 below it.
    ASSERT_EQ(levels, 2);
    GPUTextureUploader::createInstance(image)->uploadToGPU(texture, 16, 16, levels, image);

    // Level 1 is the 8 x 8 at the band's top left: blocks (0, 0), (1, 0), (0, 1), (1, 1).
    std::vector<std::uint8_t> blocks(picture->getDataSize(8, 8));
    // These four blocks are not adjacent in memory: a block row of the picture takes 32 bytes, so
    // level 1 lies in bytes 0 to 15 and 32 to 47 and has to be gathered.
    ASSERT_TRUE(picture->copySubImageData(blocks.data(), picture->getDataPtr(), 16, 24, 0, 0, 8, 8));
    std::vector<std::uint8_t> expected(8 * 8 * 3);
    ASSERT_TRUE(DecompressorETC::decompressETC2_RGB(blocks.data(), blocks.size(), expected.data(), 8, 8));
    EXPECT_EQ(rgbOf(readLevel(texture, 1, 8, 8, GL_RGBA, 4)), expected);

    // Level 0 is the 16 x 16 after the band's two block rows.
    std::vector<std::uint8_t> levelZero(16 * 16 * 3);
    // Level 0 spans the full width, so its blocks are contiguous and can be decoded in place from
    // byte 64.
    ASSERT_TRUE(DecompressorETC::decompressETC2_RGB(picture->getDataPtr() + picture->getDataSize(16, 8),
                                                    picture->getDataSize(16, 16), levelZero.data(), 16, 16));
    EXPECT_EQ(rgbOf(readLevel(texture, 0, 16, 16, GL_RGBA, 4)), levelZero);
    glDeleteTextures(1, &texture);
}

// A level whose size is not a multiple of the block goes up with its edge
// blocks whole (GL refuses any other byte count) and samples as it decodes;
// data one byte short of those blocks is refused.
TEST(GPUCompressedTextureUploader, PartialEdgeBlocksGoUpWhole) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    // Covers sides smaller than a block, exactly one block, and reaching into a second or third.
    for (int width : {1, 3, 4, 5, 7, 9})
        for (int height : {1, 3, 4, 5, 7, 9}) {
            // Sides are rounded up to whole blocks: 5 x 7 takes 2 x 2 blocks, 32 bytes, though it
            // has only 35 pixels.
            const std::uint64_t blockBytes = static_cast<std::uint64_t>((width + 3) / 4) * ((height + 3) / 4) * 8;
            auto picture = compressedPicture(width, height, blockBytes);
            const GPUUploadableImage image(picture);
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            GPUTextureUploader::createInstance(image)->uploadToGPU(texture, width, height, 0, image);
            ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << width << "x" << height;
            std::vector<std::uint8_t> expected(static_cast<std::size_t>(width * height * 3));
            ASSERT_TRUE(
                DecompressorETC::decompressETC2_RGB(picture->getDataPtr(), blockBytes, expected.data(), width, height));
            EXPECT_EQ(rgbOf(readLevel(texture, 0, width, height, GL_RGBA, 4)), expected) << width << "x" << height;

            // For 1 x 1 this offers 7 bytes where the single block needs 8.
            const GPUUploadableImage shorter(compressedPicture(width, height, blockBytes - 1));
            EXPECT_THROW(GPUTextureUploader::createInstance(shorter)->uploadToGPU(texture, width, height, 0, shorter),
                         Exception)
                << width << "x" << height;
            glDeleteTextures(1, &texture);
        }
}

TEST(GPUCompressedTextureUploader, DataShorterThanThePictureIsRefused) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    // The picture claims 16 x 24 but holds only the band and half of level 0.
    const GPUUploadableImage image(compressedPicture(16, 24, 4 * 4 * 8));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    auto uploader = GPUTextureUploader::createInstance(image);
    EXPECT_THROW(uploader->uploadToGPU(texture, 16, 16, 2, image), Exception);
    // Here the requested size is at fault as well: 32 x 32 exceeds the claimed 16 x 24 even with
    // no mipmap levels.
    EXPECT_THROW(uploader->uploadToGPU(texture, 32, 32, 0, image), Exception);
    glDeleteTextures(1, &texture);
}

}  // namespace
}  // namespace BV
