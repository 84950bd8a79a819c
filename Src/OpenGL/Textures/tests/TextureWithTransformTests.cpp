/*
 * Checks the size arithmetic of native textures and the handling of a texture paired with a
 * transform: when it is returned as it is, when it is redrawn upright, and what a copy keeps.
 * Arithmetic and size queries use a fake that reports chosen values and holds no pixels, while the
 * drawing and copying checks use real GL textures and read their texels back.
 */
#include "GLTestPixels.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/EngineTexture/EngineGLTexture.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

using namespace GLTestPixels;
using BV::TextureWithTransform;
using Format = BV::Graphics::INativeTexture::Format;
using Mode = BV::Graphics::INativeTexture::MipmapMode;

namespace {

// Serves where only a texture's description matters. Its updates do nothing, and it is not a GL
// texture, which the getTextureID() check relies on.
struct FakeTexture : BV::Graphics::INativeTexture {
    FakeTexture(unsigned w, unsigned h, Format f, Mode m = Mode::None, unsigned s = 1)
        : width(w), height(h), format(f), mode(m), samples(s) {}
    int getResourceType() const override { return 0; }
    int getTextureType() const override { return 0; }
    unsigned getWidth() const override { return width; }
    unsigned getHeight() const override { return height; }
    unsigned getDepth() const override { return 1; }
    unsigned getMipmapCount() const override { return 1; }
    unsigned getArraySize() const override { return 1; }
    Format getFormat() const override { return format; }
    unsigned getSamples() const override { return samples; }
    Mode getMipmapMode() const override { return mode; }
    void update(const void*, unsigned) override {}
    void update(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, const void*, unsigned) override {}
    void invalidateMipmaps() override {}
    unsigned width, height;
    Format format;
    Mode mode;
    unsigned samples;
};

// The wrapper has to be built around a texture that gives it a colour space, so it starts from a
// 1x1 one. Its native texture is then swapped for the fake, so that sizes come from w and h.
std::shared_ptr<TextureWithTransform> withFake(unsigned w, unsigned h, const glm::mat3& transform) {
    auto wrapped = std::shared_ptr<TextureWithTransform>(new TextureWithTransform(
        std::make_shared<BV::TextureOpenGL>(1, 1, 7, BV::ColorSpace::RGBA, BV::OpenGL::TextureDataType::UnsignedByte)));
    wrapped->texture = std::make_shared<FakeTexture>(w, h, Format::RGBA8);
    wrapped->transform = transform;
    return wrapped;
}

struct Normalising : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
    BV::Testing::GLTestContext context;
};

}  // namespace

TEST(NativeTexture, MemoryUsageAndMipLevels) {
    EXPECT_EQ(FakeTexture(100, 50, Format::RGBA8).memoryUsage(), 20000u);
    // The expected total with mipmaps is 1.33 times the base level, truncated: 20000 becomes
    // 26600, and 268435456 for the large float texture becomes 357019156.
    EXPECT_EQ(FakeTexture(100, 50, Format::RGBA8, Mode::Mipmapped).memoryUsage(), 26600u);
    // Compressed sizes count whole 4x4 blocks: 10x10 rounds up to 3x3 = 9 blocks, at 8 bytes each
    // for ETC1 (72) and 16 for ETC2 with alpha (144).
    EXPECT_EQ(FakeTexture(10, 10, Format::ETC1_RGB8).memoryUsage(), 72u);
    EXPECT_EQ(FakeTexture(10, 10, Format::ETC2_RGBA8_EAC).memoryUsage(), 144u);
    EXPECT_EQ(FakeTexture(4096, 4096, Format::RGBA32F, Mode::MipmappedGenerated).memoryUsage(), 357019156u);
    // The count follows the larger side, halved with truncation down to 1: 1024 gives 11 levels,
    // and 5 goes 5, 2, 1 for 3.
    EXPECT_EQ(BV::Graphics::INativeTexture::calculateMaxMipmapLevelCount(1024, 512, 1), 11u);
    EXPECT_EQ(BV::Graphics::INativeTexture::calculateMaxMipmapLevelCount(5, 3, 1), 3u);
    EXPECT_EQ(BV::Graphics::INativeTexture::calculateMaxMipmapLevelCount(1, 1, 1), 1u);
    // A multisampled texture has its base level only. With one sample, 8x8 counts 8, 4, 2, 1 even
    // though the mode is None.
    EXPECT_EQ(FakeTexture(8, 8, Format::RGBA8, Mode::None, 4).calculateMipmapLevelCountByMipmapMode(), 1u);
    EXPECT_EQ(FakeTexture(8, 8, Format::RGBA8, Mode::None, 1).calculateMipmapLevelCountByMipmapMode(), 4u);
    // Zero needs a case of its own, as the usual bit test n & (n - 1) == 0 accepts it.
    EXPECT_FALSE(FakeTexture(0, 256, Format::RGBA8).isSizePowerOfTwo());
    EXPECT_FALSE(FakeTexture(256, 384, Format::RGBA8).isSizePowerOfTwo());
    EXPECT_TRUE(FakeTexture(1, 1, Format::RGBA8).isSizePowerOfTwo());
}

TEST_F(Normalising, SizesIdentityAndForeignTextures) {
    glm::mat3 quarter(1.0f);
    // glm indexes the column first, so x maps to y and y to -x. This quarter turn swaps the sides,
    // and 1280x720 is reported as 720x1280.
    quarter[0][0] = 0, quarter[0][1] = 1, quarter[1][0] = -1, quarter[1][1] = 0;
    EXPECT_EQ(TextureWithTransform::calculateNormalizedTextureSize(withFake(1280, 720, quarter)),
              (BV::Size<int>{720, 1280}));
    glm::mat3 mirror(1.0f);
    mirror[0][0] = -1, mirror[0][2] = 1;
    EXPECT_EQ(TextureWithTransform::calculateNormalizedTextureSize(withFake(1280, 720, mirror)),
              (BV::Size<int>{1280, 720}));
    glm::mat3 nearly(1.0f);
    // An off-diagonal error of 5e-7 still counts as identity, so the same wrapper comes back
    // without a redraw.
    nearly[1][0] = 5e-7f;
    auto almost = withFake(4, 4, nearly);
    EXPECT_EQ(TextureWithTransform::buildNormalizedTexture(almost), almost);
    glm::mat3 nan(1.0f);
    // NaN compares false with everything, so a check that only looks for a difference above a
    // tolerance would miss it.
    nan[2][2] = std::nanf("");
    EXPECT_FALSE(TextureWithTransform::isIdentity(nan));
    try {
        withFake(4, 4, quarter)->getTextureID();
        FAIL();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "[TextureWithTransform] Texture isn't GLTexture");
    }
    EXPECT_FALSE(TextureWithTransform::buildNormalizedTexture(nullptr));
    // Wrapping needs a texture to read the colour space from.
    try {
        TextureWithTransform wrapped{std::shared_ptr<BV::TextureBase>()};
        FAIL();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "[TextureWithTransform] no texture to wrap");
    }
}

TEST_F(Normalising, UprightTexturesAreReturnedAndTransformedOnesAreDrawn) {
    std::shared_ptr<BV::TextureBase> engine(makeTexture(2, 1, {RED, GREEN}));
    auto wrapped = std::make_shared<TextureWithTransform>(engine);
    EXPECT_EQ(TextureWithTransform::buildNormalizedSharedTexture(wrapped), engine);

    glm::mat3 mirror(1.0f);
    // Maps x to 1 - x: the left texel centre at 0.25 samples 0.75, so red, green turns into green,
    // red.
    mirror[0][0] = -1.0f;
    mirror[2][0] = 1.0f;  // the drawer's translation column
    wrapped->transform = mirror;
    auto upright = TextureWithTransform::buildNormalizedSharedTexture(wrapped);
    ASSERT_TRUE(upright);
    EXPECT_EQ(readBack(*upright), (std::vector<Pixel>{GREEN, RED}));

    auto normalised = TextureWithTransform::buildNormalizedTexture(wrapped);
    ASSERT_NE(normalised, wrapped);
    EXPECT_TRUE(TextureWithTransform::isIdentity(normalised->transform));
    // Copies carry the transform along, unlike the normalised texture, whose transform has been
    // drawn into its pixels.
    auto copied = TextureWithTransform::copy(wrapped);
    EXPECT_EQ(copied->transform, mirror);
    auto target = std::make_shared<TextureWithTransform>(2u, 1u, Format::RGBA8);
    target->copyFrom(wrapped, false);
    EXPECT_EQ(target->transform, mirror);
}

// A texture of a format holds texels of that format, so a copy or an upright
// copy of a float texture keeps its values.
TEST_F(Normalising, PooledTexturesAreStoredInTheirFormat) {
    struct Row {
        Format format;
        GLenum internalFormat;
    };
    for (const Row& row : {Row{Format::R8, GL_R8}, Row{Format::RG8, GL_RG8}, Row{Format::RGBA8, GL_RGBA8},
                           Row{Format::R32F, GL_R32F}, Row{Format::RG32F, GL_RG32F}, Row{Format::RGBA32F, GL_RGBA32F},
                           Row{Format::Luminance8, GL_LUMINANCE}, Row{Format::RGB10A2, GL_RGB10_A2}}) {
        SCOPED_TRACE(static_cast<int>(row.format));
        TextureWithTransform texture(4u, 2u, row.format);
        EXPECT_EQ(texture.texture->getFormat(), row.format);
        glBindTexture(GL_TEXTURE_2D, texture.getTextureID());
        GLint internalFormat = 0;
        // Asks the driver for the storage it really uses, which getFormat() alone would not prove.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(static_cast<GLenum>(internalFormat), row.internalFormat);
    }

    auto engine = std::make_shared<BV::TextureOpenGL>(2, 1, 0, BV::ColorSpace::Red, BV::OpenGL::TextureDataType::Float);
    // Both values lie outside 0 to 1, so normalised storage would clamp them, and 1234.5 needs
    // more precision than a half float has.
    const float depths[2] = {1234.5f, -0.25f};
    engine->loadData(depths);
    auto source = std::make_shared<TextureWithTransform>(engine);
    source->texture = std::make_shared<BV::Graphics::EngineGLTexture>(engine, Format::R32F);
    auto copied = TextureWithTransform::copy(source);
    ASSERT_EQ(copied->texture->getFormat(), Format::R32F);
    float back[2] = {0, 0};
    glBindTexture(GL_TEXTURE_2D, copied->getTextureID());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, back);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(back[0], depths[0]);
    EXPECT_EQ(back[1], depths[1]);
}
