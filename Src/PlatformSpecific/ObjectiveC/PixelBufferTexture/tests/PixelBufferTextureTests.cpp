#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/BVPixelBufferTexture.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Exceptions.h"
#include "Src/OpenGL/Textures/FrameBuffer/FrameBuffer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/PlatformSpecificContext.h"
#include "platform/coremediaio/CoreVideo.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace BV {
namespace {

struct PixelBufferTextureTest : ::testing::Test {
    void SetUp() override {
        BV_REQUIRE_GL();
        context = std::make_unique<Testing::GLTestContext>();
    }
    std::unique_ptr<Testing::GLTestContext> context;
};

// Fills the GL side with one colour through a framebuffer.
void clearThroughGl(PixelBufferTexture& texture, float r, float g, float b, float a) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture.getTarget(), texture.getTextureId(), 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

struct BufferCase {
    ColorSpace requested;
    ColorSpace reported;
    OSType bufferFormat;
    std::uint64_t metalFormat;
};

class PixelBufferKinds : public PixelBufferTextureTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(PixelBufferKinds, BufferFormatFollowsTheColourSpace) {
    const BufferCase& c = GetParam();
    PixelBufferTexture texture(6, 4, c.requested);
    EXPECT_EQ(texture.getColorSpace(), c.reported);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(texture.getPixelBuffer()), c.bufferFormat);
    EXPECT_EQ(texture.getTarget(), static_cast<std::uint32_t>(GL_TEXTURE_RECTANGLE));
    EXPECT_NE(texture.getTextureId(), 0u);
    EXPECT_TRUE(texture.isPixelBufferTexture());
    Testing::LogCapture log;
    EXPECT_EQ(texture.getMetalPixelFormat(), c.metalFormat);
    EXPECT_EQ(texture.getMetalTexture(true), nullptr);  // no Metal device here
}

INSTANTIATE_TEST_SUITE_P(
    ColourSpaces, PixelBufferKinds,
    ::testing::Values(BufferCase{ColorSpace::RGBA, ColorSpace::BGRA, kCVPixelFormatType_32BGRA, 80},
                      BufferCase{ColorSpace::Grayscale, ColorSpace::Grayscale, kCVPixelFormatType_OneComponent8, 10},
                      BufferCase{ColorSpace::Red, ColorSpace::Red, kCVPixelFormatType_OneComponent8, 10},
                      BufferCase{ColorSpace::RY, ColorSpace::RY, kCVPixelFormatType_TwoComponent8, 80},
                      BufferCase{ColorSpace::RGBAHalfFloat, ColorSpace::RGBAHalfFloat, kCVPixelFormatType_DepthFloat16,
                                 25}));

TEST_F(PixelBufferTextureTest, ImageRowsReachGlAndGlPixelsReachTheCpu) {
    PixelBufferTexture texture(5, 3, ColorSpace::BGRA);
    // An image with rows longer than the buffer's.
    ImageObjC image(5, 3, ColorSpace::BGRA, true);
    std::vector<unsigned char> rows(3 * 40, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            unsigned char* p = &rows[y * 40 + x * 4];
            p[0] = 10;
            p[1] = static_cast<unsigned char>(20 + y);
            p[2] = static_cast<unsigned char>(30 + x);
            p[3] = 255;
        }
    image.initialize(5, 3, ColorSpace::BGRA, rows.data(), 40, ImageBase::Deallocator(&ImageBase::doNothingDeallocator),
                     nullptr, 0, false);
    texture.loadImage(&image);

    // The GL side holds the image.
    std::vector<unsigned char> gl(5 * 3 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(texture.getTextureId(), 0, GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(gl.size()), gl.data());
    EXPECT_EQ(std::vector<int>(gl.begin() + (2 * 5 + 4) * 4, gl.begin() + (2 * 5 + 5) * 4),
              (std::vector<int>{10, 22, 34, 255}));

    // What GL draws comes back through lock and readData, at the reader's stride.
    clearThroughGl(texture, 0.0f, 1.0f, 0.0f, 1.0f);
    const int stride = 40;  // longer than the buffer's 32-byte rows
    std::vector<unsigned char> read(3 * stride, 7);
    texture.readData(read.data(), stride);
    EXPECT_EQ(std::vector<int>(read.begin() + 2 * stride + 16, read.begin() + 2 * stride + 20),
              (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(read[2 * stride + 32], 7);  // beyond the buffer's row: untouched
}

TEST_F(PixelBufferTextureTest, SystemImageWrapsTheBufferWithoutCopy) {
    PixelBufferTexture texture(4, 4, ColorSpace::RGBA);
    clearThroughGl(texture, 1.0f, 0.0f, 0.0f, 1.0f);
    ImageObjC image;
    image.loadFromTexture(&texture, ColorSpace::BGRA, true);
    EXPECT_EQ(image.data, CVPixelBufferGetBaseAddress(texture.getPixelBuffer()));
    EXPECT_EQ(image.colorSpace, ColorSpace::BGRA);
    ASSERT_EQ(image.width, 4);
    EXPECT_EQ(std::vector<int>(image.data, image.data + 4), (std::vector<int>{0, 0, 255, 255}));
}

TEST_F(PixelBufferTextureTest, TextureOverTheChromaPlaneOfABiPlanarBuffer) {
    CVPixelBufferRef buffer = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 8, 6, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, nullptr, &buffer),
              kCVReturnSuccess);
    {
        PixelBufferTexture chroma(buffer, 1);
        EXPECT_EQ(chroma.getWidth(), 4);
        EXPECT_EQ(chroma.getHeight(), 3);
        EXPECT_EQ(chroma.getColorSpace(), ColorSpace::Undefined);
        EXPECT_EQ(chroma.getBytesPerRow(), static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(buffer, 1)));
        Testing::LogCapture log;
        EXPECT_EQ(chroma.getMetalPixelFormat(), 30u);
        PixelBufferTexture luma(buffer, 0);
        EXPECT_EQ(luma.getMetalPixelFormat(), 10u);
        EXPECT_THROW(PixelBufferTexture(buffer, 2), PixelBufferTextureException);
    }
    CVPixelBufferRelease(buffer);
}

TEST_F(PixelBufferTextureTest, FailuresCarryTheStatus) {
    try {
        PixelBufferTexture tooLarge(20000, 4, ColorSpace::RGBA);
        FAIL() << "no exception";
    } catch (const PixelBufferTextureException&) {
        FAIL() << "wrong exception";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Error in CVPixelBuffer create: -6661"), std::string::npos) << e.what();
    }
    CVPixelBufferRef yuvs = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 4, 4, kCVPixelFormatType_32BGRA, nullptr, &yuvs), kCVReturnSuccess);
    try {
        PixelBufferTexture plane(yuvs, 3);
        FAIL() << "no exception";
    } catch (const PixelBufferTextureException& e) {
        EXPECT_EQ(e.code(), -6661);
        EXPECT_NE(std::string(e.what()).find("Error in Create texture from image: -6661"), std::string::npos);
    }
    CVPixelBufferRelease(yuvs);
}

TEST_F(PixelBufferTextureTest, RetainedCacheOutlivesItsRemovalFromTheContext) {
    BrevantCoreContext* engine = BrevantCoreContext::getContext(true);
    ASSERT_NE(engine, nullptr);
    auto texture = std::make_unique<PixelBufferTexture>(4, 4, ColorSpace::RGBA);
    std::weak_ptr<OpenGLTextureCache> cache = platformContextOf(*engine).getTextureCache();
    platformContextOf(*engine).removeTextureCache();
    EXPECT_FALSE(cache.expired());
    texture.reset();
    EXPECT_TRUE(cache.expired());
}

}  // namespace
}  // namespace BV
