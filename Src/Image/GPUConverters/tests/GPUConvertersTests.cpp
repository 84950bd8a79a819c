// The GPU converters between RGB and NV21 / NV12 against the CPU routine:
// packed read-back, caller textures, orientations, the way back to RGB, and
// the sizes and buffers they keep.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Src/Image/GPUConverters/NV212RGBConvertor.h"
#include "Src/Image/GPUConverters/RGB2NV21Convertor.h"
#include "Src/OpenGL/Textures/TextureOrientation.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/OpenGL/shadersUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

using Format = RGB2NV21Convertor::Format;
using RenderTo = RGB2NV21Convertor::RenderTo;

// How far a GPU sample may be from the CPU routine's byte (rounding of the
// 8-bit target; the same integer coefficients otherwise).
constexpr int GPU_TOLERANCE = 2;
// RGB back from NV21: video-range quantisation loses a little more.
constexpr int ROUND_TRIP_TOLERANCE = 6;

// RGBA pixels, one colour per 2 x 2 block, so that chroma subsampling is exact.
struct Picture {
    int width, height;
    std::vector<unsigned char> rgba;
    const unsigned char* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

Picture blocks(int width, int height, unsigned seed = 7) {
    Picture picture{width, height, std::vector<unsigned char>(static_cast<std::size_t>(width * height) * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned block = static_cast<unsigned>((y / 2) * 1000 + x / 2) * 2654435761u + seed;
            unsigned char* p = &picture.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<unsigned char>(block >> 8);
            p[1] = static_cast<unsigned char>(block >> 16);
            p[2] = static_cast<unsigned char>(block >> 24);
            p[3] = 255;
        }
    return picture;
}

// The picture as an engine texture: row 0 is the texture's first (bottom) row.
SharedTexture textureOf(const Picture& picture) {
    ImageObjC image(picture.width, picture.height, ColorSpace::RGBA, false);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(image.data + y * image.bytesPerRow, picture.at(0, y), static_cast<std::size_t>(picture.width) * 4);
    return std::make_shared<TextureOpenGL>(&image);
}

// NV12 by the CPU routine: luma rows of `width` bytes, then pair rows.
std::vector<unsigned char> cpuNV12(const Picture& picture) {
    std::vector<unsigned char> planes(static_cast<std::size_t>(picture.width) *
                                      (picture.height + (picture.height + 1) / 2));
    RGB2NV21Convertor::convertRGBDataToNV21Data(picture.width, picture.height, picture.rgba.data(), planes.data(), 4,
                                                picture.width * 4, picture.width);
    return planes;
}

bool within(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

class GPUConverters : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        context = std::make_unique<Testing::GLTestContext>();
        Testing::GLTestContext::useRepositoryCoreResources();
    }
    // Compares packed read-back rows (stride 4 * packedWidth) with CPU NV12 planes (stride width).
    void expectPackedMatches(const RGB2NV21Convertor& converter, const unsigned char* packed,
                             const std::vector<unsigned char>& cpu, int width, int height, bool swapPairs) {
        const int stride = 4 * converter.packedWidth();
        int mismatches = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mismatches +=
                    !within(packed[y * stride + x], cpu[static_cast<std::size_t>(y * width + x)], GPU_TOLERANCE);
        EXPECT_EQ(mismatches, 0) << "luma";
        mismatches = 0;
        for (int r = 0; r < (height + 1) / 2; ++r)
            for (int x = 0; x + 1 < width; x += 2) {
                const unsigned char* gpu = packed + (height + r) * stride + x;
                const unsigned char* pair = &cpu[static_cast<std::size_t>((height + r) * width + x)];
                mismatches += !within(gpu[swapPairs ? 1 : 0], pair[0], GPU_TOLERANCE) ||
                              !within(gpu[swapPairs ? 0 : 1], pair[1], GPU_TOLERANCE);
            }
        EXPECT_EQ(mismatches, 0) << "chroma";
    }
    std::unique_ptr<Testing::GLTestContext> context;
};

TEST(RGBToNV21OnTheCPU, WhiteAndTheLastPixelOfEachBlock) {
    const unsigned char white[2 * 2 * 3] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    unsigned char planes[6] = {};
    RGB2NV21Convertor::convertRGBDataToNV21Data(2, 2, white, planes, 3, 6, 2);
    EXPECT_EQ(std::vector<unsigned char>(planes, planes + 6),
              (std::vector<unsigned char>{235, 235, 235, 235, 128, 128}));

    // The stored pair is that of the block's last pixel (odd column, odd row): pure blue there.
    const unsigned char mixed[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255};
    RGB2NV21Convertor::convertRGBDataToNV21Data(2, 2, mixed, planes, 3, 6, 2);
    EXPECT_EQ(planes[4], ((112 * 255 + 128) >> 8) + 128);                       // U of blue
    EXPECT_EQ(planes[5], ((-18 * 255 + 128) >> 8) + 128);                       // V of blue
    RGB2NV21Convertor::convertRGBDataToNV21Data(2, 0, mixed, planes, 3, 6, 2);  // nothing for no rows
}

TEST_F(GPUConverters, PackedReadBackMatchesTheCPURoutine) {
    // 62 pixels: the packed rows hold 16 texels, the last one half used.
    const Picture picture = blocks(62, 30);
    const std::vector<unsigned char> cpu = cpuNV12(picture);
    for (Format format : {Format::NV12, Format::NV21}) {
        RGB2NV21Convertor converter(format, RenderTo::RG);
        converter.initialize(62, 30, 1);
        const unsigned char* packed = converter.getNV21Data(textureOf(picture));
        ASSERT_NE(packed, nullptr);
        expectPackedMatches(converter, packed, cpu, 62, 30, format == Format::NV21);
    }
}

// A face detector joining the tracking later than another (each has its own converter) must
// link nothing in the frame it first detects in; converters of another format or another
// context link their own, and the programs go with the last converter that uses them.
TEST_F(GPUConverters, ConvertersOfOneContextAndFormatShareTheirPrograms) {
    const Picture picture = blocks(62, 30);
    const std::vector<unsigned char> cpu = cpuNV12(picture);
    const auto converts = [&](RGB2NV21Convertor& converter, Format format) {
        converter.initialize(62, 30, 1);
        const unsigned char* packed = converter.getNV21Data(textureOf(picture));
        ASSERT_NE(packed, nullptr);
        expectPackedMatches(converter, packed, cpu, 62, 30, format == Format::NV21);
    };
    auto first = std::make_unique<RGB2NV21Convertor>(Format::NV12, RenderTo::RG);
    converts(*first, Format::NV12);
    const std::uint64_t linked = Shader::linkedProgramCount();

    RGB2NV21Convertor second(Format::NV12, RenderTo::RG);
    EXPECT_EQ(Shader::linkedProgramCount(), linked) << "a second converter of the format linked programs";
    first.reset();  // the shared programs stay with the converter still using them
    converts(second, Format::NV12);
    EXPECT_EQ(Shader::linkedProgramCount(), linked);

    {
        RGB2NV21Convertor otherFormat(Format::NV21, RenderTo::RG);
        EXPECT_GT(Shader::linkedProgramCount(), linked);
        converts(otherFormat, Format::NV21);
    }
    {
        Testing::GLTestContext other;  // current until the end of the block
        const std::uint64_t before = Shader::linkedProgramCount();
        RGB2NV21Convertor elsewhere(Format::NV12, RenderTo::RG);
        EXPECT_GT(Shader::linkedProgramCount(), before) << "programs of another context were reused";
        converts(elsewhere, Format::NV12);
    }
}

TEST_F(GPUConverters, ReadingIntoCallerBuffersWithAndWithoutChroma) {
    const Picture picture = blocks(32, 16);
    const std::vector<unsigned char> cpu = cpuNV12(picture);
    RGB2NV21Convertor converter(Format::NV12, RenderTo::RG);
    converter.initialize(32, 16, 1);
    std::vector<unsigned char> luma(32 * 16, 0), chroma(32 * 8, 0);
    converter.readTextureToNV21Buffer(textureOf(picture), luma.data(), chroma.data(), 32, 32);
    for (std::size_t i = 0; i < luma.size(); ++i)
        ASSERT_TRUE(within(luma[i], cpu[i], GPU_TOLERANCE)) << i;
    for (std::size_t i = 0; i < chroma.size(); ++i)
        ASSERT_TRUE(within(chroma[i], cpu[luma.size() + i], GPU_TOLERANCE)) << i;

    std::vector<unsigned char> lumaOnly(32 * 16, 0);
    converter.readTextureToNV21Buffer(textureOf(blocks(32, 16, 99)), lumaOnly.data(), nullptr, 32, 32);
    EXPECT_NE(lumaOnly, luma);  // a new picture's luma, and no chroma buffer touched
}

TEST_F(GPUConverters, AQuarterTurnTurnsTheOutput) {
    // Output 30 x 62 from a 62 x 30 source. One quarter turn, stored as 5,
    // puts the quad's first corner at (1, 0): output row y reads source
    // column y, and its pixels run down the source's rows.
    const Picture source = blocks(62, 30);
    Picture turned{30, 62, std::vector<unsigned char>(source.rgba.size())};
    for (int y = 0; y < 62; ++y)
        for (int x = 0; x < 30; ++x)
            std::memcpy(&turned.rgba[(static_cast<std::size_t>(y) * 30 + x) * 4], source.at(y, 29 - x), 4);
    RGB2NV21Convertor converter(Format::NV12, RenderTo::RG);
    converter.setTransform(RectTransform(1));
    converter.initialize(30, 62, 1);
    EXPECT_EQ(converter.srcWidth(), 62);
    EXPECT_EQ(converter.srcHeight(), 30);
    EXPECT_EQ(converter.packedStep(), glm::vec2(0.0f, -1.0f / 30.0f));  // along the source's columns, downwards
    const unsigned char* packed = converter.getNV21Data(textureOf(source));
    ASSERT_NE(packed, nullptr);
    expectPackedMatches(converter, packed, cpuNV12(turned), 30, 62, false);
}

TEST_F(GPUConverters, SizesAndTheBuffersTheyKeep) {
    RGB2NV21Convertor converter(Format::NV21, RenderTo::RG);
    converter.initialize(641, 481, 1);
    EXPECT_EQ(converter.packedWidth(), 161);
    EXPECT_EQ(converter.lumaRows(), 481);
    EXPECT_EQ(converter.chromaRows(), 241);
    EXPECT_EQ(converter.packedRows(), 722);
    const Picture picture = blocks(641, 481);
    converter.getNV21Data(textureOf(picture));
    ASSERT_TRUE(converter.readBackBuffer());
    EXPECT_EQ(converter.readBackBuffer()->size(), 161u * 722u * 4u);
    const auto* kept = converter.readBackBuffer();
    converter.initialize(641, 481, 1);
    EXPECT_EQ(converter.readBackBuffer(), kept);
    converter.initialize(640, 481, 1);
    EXPECT_EQ(converter.readBackBuffer(), nullptr);

    converter.initialize(640, 480, 4);
    EXPECT_EQ(converter.packedWidth(), 640);
    EXPECT_EQ(converter.packedRows(), 720);
}

TEST_F(GPUConverters, RGBAReadBackCopiesTheSource) {
    const Picture picture = blocks(16, 8);
    RGB2NV21Convertor converter(Format::NV21, RenderTo::RG);
    converter.initialize(16, 8, 4);
    std::vector<unsigned char> rgba(16 * 8 * 4, 0);
    converter.readTextureToRgbaBuffer(textureOf(picture), rgba.data(), 16 * 4);
    EXPECT_EQ(rgba, picture.rgba);
}

// Luma into an R8 texture, chroma pairs into an RG8 texture of half size.
struct PlaneTextures {
    GLuint luma = 0, chroma = 0;
    PlaneTextures(int width, int height) {
        glGenTextures(1, &luma);
        glBindTexture(GL_TEXTURE_2D, luma);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        glGenTextures(1, &chroma);
        glBindTexture(GL_TEXTURE_2D, chroma);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, width / 2, height / 2, 0, GL_RG, GL_UNSIGNED_BYTE, nullptr);
        for (GLuint name : {luma, chroma}) {
            glBindTexture(GL_TEXTURE_2D, name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    }
    ~PlaneTextures() {
        glDeleteTextures(1, &luma);
        glDeleteTextures(1, &chroma);
    }
    static std::vector<unsigned char> read(GLuint name, GLenum format, int width, int height, int components) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(width * height * components));
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, bytes.data());
        return bytes;
    }
};

TEST_F(GPUConverters, CallerTexturesGetOneSamplePerTexel) {
    const Picture picture = blocks(32, 16);
    const std::vector<unsigned char> cpu = cpuNV12(picture);
    SharedTexture source = textureOf(picture);
    PlaneTextures planes(32, 16);
    RGB2NV21Convertor converter(Format::NV12, RenderTo::RG);
    converter.initialize(32, 16, 1);
    glEnable(GL_BLEND);
    converter.renderTextureToNV21Textures(source->getId(), planes.luma, planes.chroma, glm::mat3(1.0f));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    const auto luma = PlaneTextures::read(planes.luma, GL_RED, 32, 16, 1);
    const auto chroma = PlaneTextures::read(planes.chroma, GL_RG, 16, 8, 2);
    for (std::size_t i = 0; i < luma.size(); ++i)
        ASSERT_TRUE(within(luma[i], cpu[i], GPU_TOLERANCE)) << i;
    for (std::size_t i = 0; i < chroma.size(); ++i)
        ASSERT_TRUE(within(chroma[i], cpu[luma.size() + i], GPU_TOLERANCE)) << i;

    // A horizontal mirror through the orientation list; no chroma target: chroma is left alone.
    RectTransformArray mirror;
    mirror.values[0] = RectTransform(RectTransform::FLIP_X);
    mirror.count = 1;
    glDisable(GL_BLEND);
    converter.renderTextureToNV21Textures(source->getId(), planes.luma, 0, mirror);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    const auto mirrored = PlaneTextures::read(planes.luma, GL_RED, 32, 16, 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_TRUE(within(mirrored[y * 32 + x], cpu[static_cast<std::size_t>(y * 32 + 31 - x)], GPU_TOLERANCE))
                << x << "," << y;
    EXPECT_EQ(PlaneTextures::read(planes.chroma, GL_RG, 16, 8, 2), chroma);
}

TEST_F(GPUConverters, NV21BackToRGBComesCloseToTheOriginal) {
    const Picture picture = blocks(32, 16);
    const std::vector<unsigned char> cpu = cpuNV12(picture);
    for (auto format : {NV212RGBConvertor::Format::NV12, NV212RGBConvertor::Format::NV21}) {
        std::vector<unsigned char> chroma(cpu.begin() + 32 * 16, cpu.end());
        if (format == NV212RGBConvertor::Format::NV21)
            for (std::size_t i = 0; i + 1 < chroma.size(); i += 2)
                std::swap(chroma[i], chroma[i + 1]);
        PlaneTextures planes(32, 16);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, planes.luma);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 32, 16, GL_RED, GL_UNSIGNED_BYTE, cpu.data());
        glBindTexture(GL_TEXTURE_2D, planes.chroma);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 16, 8, GL_RG, GL_UNSIGNED_BYTE, chroma.data());

        NV212RGBConvertor converter(format);
        converter.setDestSize(Size<int>(32, 16));
        SharedTexture rgb = converter.renderNV21DataToRGBTexture(planes.luma, planes.chroma);
        ASSERT_TRUE(rgb);
        const auto back = PlaneTextures::read(rgb->getId(), GL_RGBA, 32, 16, 4);
        int worst = 0;
        for (std::size_t i = 0; i < back.size(); ++i)
            if (i % 4 != 3)
                worst = std::max(worst, std::abs(back[i] - picture.rgba[i]));
        EXPECT_LE(worst, ROUND_TRIP_TOLERANCE) << static_cast<int>(format);
        const FrameBuffer* kept = converter.frameBuffer();
        converter.setDestSize(Size<int>(32, 16));
        EXPECT_EQ(converter.frameBuffer(), kept);
    }
}

}  // namespace
}  // namespace BV
