/*
 * Exercises the engine's 2D texture and render buffer functions against a real GL context. The
 * tests create a texture through free functions or TextureOpenGL, change it, and then ask GL for
 * its parameters or read its pixels back. Reads through readData are made with the texture
 * attached to a bound frame buffer, which readBack does and some tests do by hand. A name that
 * TextureOpenGL adopts stays the caller's, so the tests delete such names themselves.
 */
#include "GLTestPixels.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/OpenGL/Textures/GLTextureFiles.h"
#include "Src/OpenGL/Textures/internal/GLTextureFiles.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include "Src/Common/Geometry/Glh.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace GLTestPixels;
using BV::ColorSpace;
using BV::OpenGL::TextureDataType;

namespace {
struct GLTextures : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
    BV::Testing::GLTestContext context;
};

// Asks GL itself, not the engine, for the parameter, and leaves texture 0 bound.
GLint parameter(GLuint texture, GLenum name) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}
}  // namespace

TEST_F(GLTextures, FormatTableRowsAndRefusedPairs) {
    struct Row {
        ColorSpace cs;
        TextureDataType type;
        GLenum internal, format, glType;
    };
    for (const Row& row :
         {Row{ColorSpace::RGBA, TextureDataType::UnsignedByte, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
          Row{ColorSpace::Grayscale, TextureDataType::UnsignedByte, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE},
          Row{ColorSpace::Red, TextureDataType::HalfFloat, GL_R16F, GL_RED, GL_HALF_FLOAT},
          Row{ColorSpace::RGBAInteger, TextureDataType::Int, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT},
          Row{ColorSpace::DepthStencil, TextureDataType::UnsignedInt24_8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
              GL_UNSIGNED_INT_24_8}}) {
        const auto d = BV::OpenGL::getTextureFormats(row.cs, row.type);
        EXPECT_EQ(d.internalFormat, row.internal);
        EXPECT_EQ(d.format, row.format);
        EXPECT_EQ(d.type, row.glType);
    }
    for (ColorSpace cs : {ColorSpace::BGRA, ColorSpace::RGBAFloat, ColorSpace::ARGB})
        EXPECT_THROW(BV::OpenGL::getTextureFormats(cs, TextureDataType::UnsignedByte), BV::Exception);
    EXPECT_THROW(BV::OpenGL::getTextureFormats(static_cast<BV::ImageCompressedFormat>(9)), BV::Exception);
    EXPECT_EQ(BV::OpenGL::getTextureFormats(BV::ImageCompressedFormat::ETC2_RGBA8_EAC).internalFormat,
              static_cast<GLenum>(GL_COMPRESSED_RGBA8_ETC2_EAC));
}

// Single-channel float textures keep the values they are given: a byte or
// integer texture would clamp, round or reinterpret them.
TEST_F(GLTextures, SingleChannelFloatTexturesReadBackTheirValues) {
    // The values are picked to fail in narrower storage: 1000 and -2.25 would clamp in a
    // normalized byte texture, 6.103515625e-5 is 2^-14, the smallest normal half float, and 70000
    // lies above the half float maximum of 65504.
    struct Case {
        const char* name;
        TextureDataType storage;
        GLenum internalFormat;
        std::vector<float> values;  // what goes in
        std::vector<float> stored;  // what comes back
    };
    // Half floats keep 11 significant bits: 1/3 is rounded to the nearest one.
    const Case cases[] = {
        {"half",
         TextureDataType::HalfFloat,
         GL_R16F,
         {1000.0f, -2.25f, 6.103515625e-5f, 1.0f / 3.0f},
         {1000.0f, -2.25f, 6.103515625e-5f, 0.333251953125f}},
        {"float",
         TextureDataType::Float,
         GL_R32F,
         {1234.5678f, -0.1f, 3.0e-5f, 70000.0f},
         {1234.5678f, -0.1f, 3.0e-5f, 70000.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GLuint texture =
            BV::OpenGL::createTexture2D(2, 2, BV::OpenGL::TextureFiltering::Nearest, ColorSpace::Red, c.storage);
        // Storage type and memory type are separate arguments: in the half case the texture stores
        // HalfFloat while the memory handed over holds Float.
        BV::OpenGL::uploadTexture2DData(texture, BV::OpenGL::UploadFlags::UPDATE, 2, 2, ColorSpace::Red, c.storage,
                                        TextureDataType::Float, c.values.data(), 0, 0, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint internalFormat = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
        std::vector<float> back(4, -1.0f);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, back.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(static_cast<GLenum>(internalFormat), c.internalFormat);
        // Exact comparison works because `stored` already contains the rounding: 1/3 becomes
        // 1365/4096 = 0.333251953125.
        EXPECT_EQ(back, c.stored);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        BV::OpenGL::removeTexture2D(texture);
    }
}

TEST_F(GLTextures, FloatTexturesAreForcedToNearestFiltering) {
    GLuint floating = BV::OpenGL::createTexture2D(64, 64, BV::OpenGL::TextureFiltering::Linear, ColorSpace::RGBA,
                                                  TextureDataType::Float);
    GLuint bytes = BV::OpenGL::createTexture2D(64, 64, BV::OpenGL::TextureFiltering::Linear, ColorSpace::RGBA,
                                               TextureDataType::UnsignedByte);
    EXPECT_EQ(parameter(floating, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(parameter(bytes, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(bytes, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    BV::OpenGL::removeTexture2D(floating);
    BV::OpenGL::removeTexture2D(bytes);
    // removeTexture2D zeroes the caller's variable, so a second removal passes 0 and not a stale
    // name.
    EXPECT_EQ(floating, 0u);
    BV::OpenGL::removeTexture2D(bytes);  // 0 stays 0
}

TEST_F(GLTextures, UpdateFlagWritesASubImageAtTheOffsets) {
    auto texture = makeTexture(4, 4, std::vector<Pixel>(16, WHITE));
    const std::vector<Pixel> patch(4, RED);
    // The 2 by 2 patch goes to column 1, row 2, and so covers columns 1 to 2 of rows 2 to 3.
    BV::OpenGL::uploadTexture2DData(texture->getId(), BV::OpenGL::UploadFlags::UPDATE, 2, 2, ColorSpace::RGBA,
                                    TextureDataType::UnsignedByte, patch.data(), 1, 2, 0);
    const auto pixels = readBack(*texture);
    // Pixels are indexed as row * 4 + column: 9 and 14 are opposite corners of the patch, while 5
    // lies just below it and 11 just right of it.
    EXPECT_EQ(pixels[2 * 4 + 1], RED);
    EXPECT_EQ(pixels[3 * 4 + 2], RED);
    EXPECT_EQ(pixels[1 * 4 + 1], WHITE);
    EXPECT_EQ(pixels[2 * 4 + 3], WHITE);
}

TEST_F(GLTextures, TextureParamsAndMipmapQueries) {
    auto texture = makeTexture(4, 4, std::vector<Pixel>(16, WHITE));
    // The flags are mipmaps, then linear. Only the minifying filter can name mipmaps in GL, so the
    // magnifying one is plain nearest.
    BV::OpenGL::setTextureParams(texture->getId(), true, false);
    EXPECT_EQ(parameter(texture->getId(), GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(parameter(texture->getId(), GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_TRUE(BV::OpenGL::isTextureUseMipmaps(texture->getId()));
    BV::OpenGL::setTextureParams(texture->getId(), false, true);
    EXPECT_EQ(parameter(texture->getId(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_FALSE(BV::OpenGL::isTextureUseMipmaps(texture->getId()));
    BV::OpenGL::setTextureClamp(texture->getId(), false);
    EXPECT_EQ(parameter(texture->getId(), GL_TEXTURE_WRAP_T), GL_REPEAT);
}

TEST_F(GLTextures, RenderBuffersWithAndWithoutSamples) {
    for (int samples : {0, 4}) {
        GLuint buffer = BV::OpenGL::createRenderBufferMS(samples, 8, 8, false);
        glBindRenderbuffer(GL_RENDERBUFFER, buffer);
        GLint actual = -1;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &actual);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        // GL may round a sample count up to one it supports, so a request for 4 is only required
        // to give a non-zero count.
        EXPECT_EQ(actual == 0, samples == 0) << samples;
        BV::OpenGL::removeRenderBuffer(buffer);
    }
    EXPECT_EQ(BV::OpenGL::getRenderBufferFormat(true), static_cast<GLenum>(GL_DEPTH24_STENCIL8));
}

TEST_F(GLTextures, SubimageTextureCopiesTheRectangleAndRefusesOneOutside) {
    // Each pixel's red byte becomes its own index, y * 4 + x, in rows of 16 bytes, so a copied
    // pixel tells where it came from.
    BV::ImageObjC image(4, 4, ColorSpace::RGBA, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            image.data[y * 16 + x * 4] = static_cast<unsigned char>(y * 4 + x), image.data[y * 16 + x * 4 + 3] = 255;
    // The rectangle is x, y, width, height: its first pixel is at (1, 2), 2 * 4 + 1 = 9, and its
    // last at (2, 3), 3 * 4 + 2 = 14.
    auto texture = BV::OpenGL::loadTextureFromSubimage(&image, {1, 2, 2, 2}, false, false);
    ASSERT_TRUE(texture);
    const auto pixels = readBack(*texture);
    EXPECT_EQ(pixels[0][0], 9);
    EXPECT_EQ(pixels[3][0], 14);
    // In turn: a right edge at 5 in an image 4 wide, a negative y, a zero width, and a bottom edge
    // at 5. An empty rectangle is refused just like one that sticks out.
    for (BV::Rect<int> outside :
         {BV::Rect<int>{3, 0, 2, 2}, BV::Rect<int>{0, -1, 2, 2}, BV::Rect<int>{0, 0, 0, 1}, BV::Rect<int>{2, 2, 2, 3}})
        EXPECT_THROW(BV::OpenGL::loadTextureFromSubimage(&image, outside, false, false), BV::Exception);
}

TEST_F(GLTextures, MissingFilesGiveNoTexture) {
    glh::vec2 size{5, 5};
    EXPECT_EQ(BV::OpenGL::loadTextureAndGetFloatSize("/nonexistent/file.png", size, false, false), 0u);
    EXPECT_EQ(size.x, 0.0f);
    EXPECT_EQ(size.y, 0.0f);
}

TEST_F(GLTextures, EngineTextureAdoptsForeignNamesWithoutDeletingThem) {
    GLuint foreign = 0;
    glGenTextures(1, &foreign);
    // glGenTextures only reserves a name; the first bind makes it a texture, without which
    // glIsTexture below would be false.
    glBindTexture(GL_TEXTURE_2D, foreign);
    glBindTexture(GL_TEXTURE_2D, 0);
    {
        // A non-zero name is adopted: the object uses it but does not own it, so the end of this
        // scope must leave the GL texture alone.
        BV::TextureOpenGL adopted(8, 8, foreign, ColorSpace::RGBA, TextureDataType::UnsignedByte);
        EXPECT_EQ(adopted.getId(), foreign);
        EXPECT_FALSE(adopted.ownsGLTexture());
    }
    EXPECT_TRUE(glIsTexture(foreign));
    glDeleteTextures(1, &foreign);

    // The colour space wins over the data type passed in: a half float colour space turns
    // UnsignedByte into HalfFloat.
    BV::TextureOpenGL half(4, 4, 0, ColorSpace::RGBAHalfFloat, TextureDataType::UnsignedByte);
    EXPECT_EQ(half.getDataType(), TextureDataType::HalfFloat);
    BV::TextureOpenGL rgb(5, 1, 0, ColorSpace::RGB, TextureDataType::UnsignedByte);
    EXPECT_EQ(rgb.getBytesPerRow(), 15);
}

TEST_F(GLTextures, ReadDataSpacesRowsAtTheCallersStride) {
    auto texture = makeTexture(2, 2, {RED, GREEN, BLUE, WHITE});
    std::vector<std::uint8_t> buffer(2 * 12, 0xAB);
    auto frameBuffer = BV::FrameBuffer::createUniquePtr(2, 2, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorBVTexture(texture.get());
    texture->readData(buffer.data(), 12);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    EXPECT_EQ(buffer[0], 255);           // red
    EXPECT_EQ(buffer[12 + 2], 255);      // blue starts row 1 at the stride
    // This is the byte that proves the stride. Rows packed at 8 bytes would end at byte 15 and
    // leave 0xAB here, while byte 14 would be 255 either way.
    EXPECT_EQ(buffer[12 + 4 + 0], 255);  // white
}

TEST_F(GLTextures, LoadDataUpdatesInPlaceOrReallocatesAndResizeDiscards) {
    auto texture = makeTexture(2, 2, {RED, GREEN, BLUE, WHITE});
    const std::vector<Pixel> larger(8, GREEN);
    texture->loadData(larger.data(), 4, 2, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    EXPECT_EQ(texture->getWidth(), 4);
    EXPECT_EQ(readBack(*texture)[7], GREEN);
    texture->resize({4, 2});  // same size: content kept
    EXPECT_EQ(readBack(*texture)[0], GREEN);
    texture->resize({3, 3});
    EXPECT_EQ(texture->getWidth(), 3);
    EXPECT_EQ(texture->getHeight(), 3);
}

TEST_F(GLTextures, ResizedFloatTextureKeepsFloatStorage) {
    BV::TextureOpenGL texture(2, 2, 0, ColorSpace::RGBA, TextureDataType::Float);
    // The storage for the new size has to use the texture's own data type; falling back to bytes
    // would lose the float precision.
    texture.resize({3, 2});
    GLint internalFormat = 0;
    glBindTexture(GL_TEXTURE_2D, texture.getId());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(internalFormat, GL_RGBA32F);

    // A value that 8-bit storage cannot hold survives the read-back.
    // Rows are as wide as the float storage, not as the channel count.
    auto frameBuffer = BV::FrameBuffer::createUniquePtr(3, 2, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorBVTexture(&texture);
    // 0.3 falls between the 8-bit steps 76/255 and 77/255, so a detour through bytes would miss
    // the comparison below.
    glClearColor(0.3f, 0.3f, 0.3f, 0.3f);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<float> pixels(2 * 3 * 4, -1.0f);
    // Without a stride the row counts as 3 * 4 = 12 bytes, but three RGBA float pixels need 48, so
    // the stride is passed explicitly on the next line.
    EXPECT_THROW(texture.readData(pixels.data()), BV::Exception);  // a channel-counted row is too narrow
    texture.readData(pixels.data(), 3 * 4 * sizeof(float));
    frameBuffer->unbind(GL_FRAMEBUFFER);
    for (float value : pixels)
        EXPECT_FLOAT_EQ(value, 0.3f);
}

TEST_F(GLTextures, ImageUploadReplacesAlphaAndWritesTheTexture) {
    BV::ImageObjC image(2, 1, ColorSpace::RGB, false);
    const unsigned char rgb[6] = {10, 20, 30, 40, 50, 60};
    std::memcpy(image.data, rgb, 6);
    GLuint name = BV::OpenGL::loadImageToOpenGLTexture(image, 0, false, false, 128);
    // Adopting the name lets readBack work on it; since the object does not own the texture, the
    // name is deleted by hand below.
    BV::TextureOpenGL adopted(2, 1, name, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    const auto pixels = readBack(adopted);
    EXPECT_EQ(pixels[0], (Pixel{10, 20, 30, 128}));
    EXPECT_EQ(pixels[1], (Pixel{40, 50, 60, 128}));
    glDeleteTextures(1, &name);

    // A system image read back from a texture.
    auto texture = makeTexture(2, 2, {RED, GREEN, BLUE, WHITE});
    auto frameBuffer = BV::FrameBuffer::createUniquePtr(2, 2, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorBVTexture(texture.get());
    BV::ImageObjC read(texture.get(), ColorSpace::RGBA, false);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    ASSERT_TRUE(read.data);
    // Row 1 starts at 2 * 4 = 8 bytes, so byte 10 is the blue channel of its first pixel; the rows
    // come out in the texture's own order.
    EXPECT_EQ(read.data[8 + 2], 255);  // blue at row 1
}
