// Lens images reach textures end to end: files packed into a lens archive,
// read back through "lns://" paths by the texture loader, uploaded and read
// back from GL.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/DecompressorETC.h"
#include "Src/Image/IO/ImageLoader.h"
#include "Src/Image/IO/tests/support/ImageFixtures.h"
#include "Src/Image/ImageLoading.h"
#include "Src/OpenGL/TextureLoading/TextureLoader.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "lns/LZCompressor.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

using QuorTesting::TempFolder;

namespace BV {
namespace {

using namespace ImageIO::Testing;

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Level 0 of a texture as RGBA bytes, with its size.
struct Readback {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

Readback readTexture(GLuint texture) {
    Readback out;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &out.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &out.height);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

std::vector<std::uint8_t> dropAlpha(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + static_cast<long>(i), rgba.begin() + static_cast<long>(i) + 3);
    return rgb;
}

// ETC1 blocks in individual mode only, so that ETC1 and ETC2 decoders agree.
Bytes etc1Blocks(std::size_t count) {
    Bytes blocks = randomBytes(count * 8, 7);
    for (std::size_t i = 0; i < count; ++i)
        blocks[i * 8 + 3] &= 0xFD;
    return blocks;
}

class LensArchiveTextures : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        context = std::make_unique<Testing::GLTestContext>();
        files.write("lens/png/rgba.png", asText(makePng(pngSpec(8, 4, 6, 8))));
        files.write("lens/jpeg/photo.jpg", asText(makeJpeg(16, 8, 3)));
        files.write("lens/webp/alpha.webp", asText(makeWebp(4, 4, true)));
        // 16 x 24: level 0 of 16 x 16 below a band of levels 1 to 4.
        files.write("lens/band.png", asText(makePng(pngSpec(16, 24, 2, 8, false, false, {{"mipmaps", "true"}}))));
        files.write("lens/wide.png", asText(makePng(pngSpec(2100, 10, 2, 8))));
        files.write("lens/hdr.png", asText(makePng(pngSpec(4, 2, 2, 8, false, false, {{"hdr", "true"}}))));
        etc2 = randomBytes(2 * 2 * 8, 5);
        files.write("lens/etc2.pvr", asText(makePvr(PvrSpec{22, 0, 8, 8, 1, 0, etc2})));
        etc1 = etc1Blocks(2 * 2);
        files.write("lens/etc1.pvr", asText(makePvr(PvrSpec{6, 0, 8, 8, 1, 0, etc1})));

        archive = files.file("lens.lns");
        LNS::LZCompressor(LNSCompressorConfig{}).compress(files.file("lens"), archive);
        // Entries packed from a folder are named from its root: "/png/rgba.png".
        root = ZFileSystem::adoptPath(archive) + "/";
        accessor = ZFileSystem::getFileSystem()->openArchive(root);
    }
    void TearDown() override {
        for (GLuint name : textures)
            glDeleteTextures(1, &name);
    }

    // Loads one entry as the engine does: header, decode, upload.
    Readback load(const std::string& entry, bool allowDownscale = false) {
        TextureLoader loader(root + entry, false, false, allowDownscale);
        EXPECT_TRUE(loader.readData()) << entry;
        const GLuint name = loader.uploadToGPU();
        textures.push_back(name);
        return readTexture(name);
    }

    // The same bytes decoded without the archive.
    std::vector<std::uint8_t> decodedOnDisk(const std::string& name) {
        ImageIO::Loader loader(files.file("lens/" + name), false, false);
        const GPUUploadableImage image = loader.readImage();
        const ImageBase* plain = image.imageBase();
        return std::vector<std::uint8_t>(plain->data, plain->data + plain->bytesPerRow * plain->height);
    }

    TempFolder files;
    std::unique_ptr<Testing::GLTestContext> context;
    std::string archive, root;
    std::shared_ptr<ResourceAccessor> accessor;
    std::vector<GLuint> textures;
    Bytes etc1, etc2;
};

TEST_F(LensArchiveTextures, EveryImageKindBecomesItsTexture) {
    const Readback png = load("png/rgba.png");
    ASSERT_EQ(png.width, 8);
    ASSERT_EQ(png.height, 4);
    const PngSpec spec = pngSpec(8, 4, 6, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(png.rgba[static_cast<std::size_t>((y * 8 + x) * 4 + c)], pngSample(spec, x, y, c));

    const Readback jpeg = load("jpeg/photo.jpg");
    ASSERT_EQ(jpeg.width, 16);
    ASSERT_EQ(jpeg.height, 8);
    EXPECT_EQ(dropAlpha(jpeg.rgba), decodedOnDisk("jpeg/photo.jpg"));

    const Readback webp = load("webp/alpha.webp");
    ASSERT_EQ(webp.width, 4);
    EXPECT_EQ(webp.rgba, decodedOnDisk("webp/alpha.webp"));
    EXPECT_EQ(webp.rgba[(1 * 4 + 2) * 4 + 3], 102);  // alpha of pixel (2, 1)

    // Desktop GL takes neither format compressed: ETC2 is decoded on the CPU,
    // ETC1 goes up as ETC2 or decoded; both show their blocks' pixels.
    std::vector<std::uint8_t> expected(8 * 8 * 3);
    for (const auto& [entry, blocks] : {std::pair{"etc2.pvr", &etc2}, std::pair{"etc1.pvr", &etc1}}) {
        ASSERT_TRUE(DecompressorETC::decompressETC2_RGB(blocks->data(), blocks->size(), expected.data(), 8, 8));
        const Readback etc = load(entry);
        ASSERT_EQ(etc.width, 8) << entry;
        EXPECT_EQ(dropAlpha(etc.rgba), expected) << entry;
    }
}

TEST_F(LensArchiveTextures, MetadataShapesTheTexture) {
    // The band holds levels 1 to 4; level 0 comes from the rows after it.
    TextureLoader band(root + "band.png", false, false, false);
    EXPECT_EQ(band.getHeight(), 16);
    EXPECT_EQ(band.getMipLevels(), 4);
    ASSERT_TRUE(band.readData());
    const GLuint name = band.uploadToGPU();
    textures.push_back(name);
    const Readback levelZero = readTexture(name);
    ASSERT_EQ(levelZero.height, 16);
    const PngSpec spec = pngSpec(16, 24, 2, 8);
    EXPECT_EQ(levelZero.rgba[0], pngSample(spec, 0, 8, 0));
    EXPECT_EQ(levelZero.rgba[1], pngSample(spec, 0, 8, 1));
    GLint maxLevel = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 4, GL_TEXTURE_WIDTH, &maxLevel);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(maxLevel, 1);

    const Readback wide = load("wide.png", true);
    EXPECT_EQ(wide.width, 2048);
    EXPECT_EQ(wide.height, 9);
    EXPECT_THROW(TextureLoader(root + "wide.png", false, false, false), Exception);

    // HDR pictures are re-encoded to RGBA with the scale in alpha.
    const Readback hdr = load("hdr.png");
    ASSERT_EQ(hdr.width, 4);
    EXPECT_EQ(hdr.rgba[3], 255);                    // pixel (0, 0) is (0, 50, 100): all below 1.0
    EXPECT_LT(hdr.rgba[(1 * 4 + 3) * 4 + 3], 255);  // pixel (3, 1) has blue 227: above 1.0, scaled
}

TEST_F(LensArchiveTextures, EngineImageFilesReadFromTheArchiveWithoutSetup) {
    // The engine's file entry decodes every lens format by default.
    for (const char* entry : {"png/rgba.png", "jpeg/photo.jpg", "webp/alpha.webp", "etc2.pvr"}) {
        auto image = ImageLoading::loadImage(root + entry);
        ASSERT_NE(image, nullptr) << entry;
        EXPECT_GT(image->width, 0) << entry;
        EXPECT_EQ(ImageLoading::readImageHeader(root + entry)->width, image->width) << entry;
    }
    EXPECT_EQ(ImageLoading::loadImage(root + "missing.png"), nullptr);
}

}  // namespace
}  // namespace BV
