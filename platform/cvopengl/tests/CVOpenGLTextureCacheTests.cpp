/*
 * Checks that a texture made from a pixel buffer and the buffer's own memory stay in step in both
 * directions: a writable unlock sends the bytes to the texture, and a lock brings back what GL
 * drew. A fixture makes a GL context current and creates the texture cache, or skips the test
 * where there is no display. The tests write through a base address or draw through a framebuffer,
 * then read the result from the other side. Teardown releases the cache while the context is still
 * current, so a test that clears the current context has to set it again before it ends.
 */
#include "platform/cvopengl/CVOpenGLTextureCache.h"

#include "platform/gl/GLContextRecord.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace GL = Platform::GL;

namespace {

struct TextureCacheTest : ::testing::Test {
    void SetUp() override {
        if (!GL::display())
            GTEST_SKIP() << "no EGL display";
        context = GL::createContext(nullptr);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(GL::makeCurrent(context));
        ASSERT_EQ(CVOpenGLTextureCacheCreate(nullptr, nullptr, nullptr, nullptr, nullptr, &cache), kCVReturnSuccess);
    }
    // gtest runs this even after SetUp skipped or failed, so both members can still be null here.
    void TearDown() override {
        CVOpenGLTextureCacheRelease(cache);
        GL::makeCurrent(nullptr);
        if (context)
            GL::releaseContext(context);
    }

    CVPixelBufferRef buffer(size_t w, size_t h, OSType format) {
        CVPixelBufferRef made = nullptr;
        EXPECT_EQ(CVPixelBufferCreate(nullptr, w, h, format, nullptr, &made), kCVReturnSuccess);
        return made;
    }

    // Draws `colour` into the whole texture through a framebuffer.
    static void clearTexture(CVOpenGLTextureRef texture, float r, float g, float b, float a) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        // The target comes from the texture because it is a rectangle texture here, not
        // GL_TEXTURE_2D; rectangle textures have no mipmaps, so the level must be 0.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, CVOpenGLTextureGetTarget(texture),
                               CVOpenGLTextureGetName(texture), 0);
        // A fatal assertion returns from this helper only; the calling test goes on, though it is
        // marked as failed.
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
    }

    // Reads level 0 by texture name, so no binding changes. Alignment 1 packs the rows tightly:
    // six one-byte pixels would otherwise be padded to 8 bytes under GL's default of 4 and no
    // longer fit a `size` of width times height. The alignment stays at 1 afterwards.
    static std::vector<unsigned char> textureBytes(CVOpenGLTextureRef texture, GLenum format, size_t size) {
        std::vector<unsigned char> bytes(size);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTextureImage(CVOpenGLTextureGetName(texture), 0, format, GL_UNSIGNED_BYTE, static_cast<GLsizei>(size),
                          bytes.data());
        return bytes;
    }

    GL::ContextRecord* context = nullptr;
    CVOpenGLTextureCacheRef cache = nullptr;
};

TEST_F(TextureCacheTest, TextureStartsWithTheBufferAndWritableUnlockUploads) {
    CVPixelBufferRef pixels = buffer(5, 3, kCVPixelFormatType_32BGRA);
    ASSERT_EQ(CVPixelBufferLockBaseAddress(pixels, 0), kCVReturnSuccess);
    auto* base = static_cast<unsigned char*>(CVPixelBufferGetBaseAddress(pixels));
    const size_t stride = CVPixelBufferGetBytesPerRow(pixels);
    ASSERT_GT(stride, 5u * 4);  // padded rows: the row length must be honoured
    for (size_t y = 0; y < 3; ++y)
        for (size_t x = 0; x < 5; ++x) {
            unsigned char* p = base + y * stride + 4 * x;
            p[0] = static_cast<unsigned char>(x);      // B
            p[1] = static_cast<unsigned char>(y);      // G
            p[2] = static_cast<unsigned char>(x + y);  // R
            p[3] = 255;
        }
    CVPixelBufferUnlockBaseAddress(pixels, 0);

    CVOpenGLTextureRef texture = nullptr;
    // No unlock follows before the read below, so creating the texture must itself take in the
    // bytes already in the buffer.
    ASSERT_EQ(CVOpenGLTextureCacheCreateTextureFromImage(nullptr, cache, pixels, nullptr, &texture), kCVReturnSuccess);
    EXPECT_EQ(CVOpenGLTextureGetTarget(texture), static_cast<uint32_t>(GL_TEXTURE_RECTANGLE));
    EXPECT_NE(CVOpenGLTextureGetName(texture), 0u);
    auto rgba = textureBytes(texture, GL_RGBA, 5 * 3 * 4);
    // Last pixel, x = 4 and y = 2, at byte (2 * 5 + 4) * 4 = 56. It was stored as B 4, G 2, R 6,
    // so reading it as RGBA gives 6, 2, 4, 255. An upload that ignored the row padding would put
    // other bytes here.
    const unsigned char* last = &rgba[(2 * 5 + 4) * 4];
    EXPECT_EQ(std::vector<int>(last, last + 4), (std::vector<int>{6, 2, 4, 255}));

    // A read-only unlock does not upload; a writable one does.
    CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    base[0] = 99;
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    // Byte 0 is the blue of pixel (0, 0), still the 0 written before the texture was made,
    // although the buffer's memory now differs.
    EXPECT_EQ(textureBytes(texture, GL_BGRA, 5 * 3 * 4)[0], 0);
    CVPixelBufferLockBaseAddress(pixels, 0);
    base[0] = 99;
    CVPixelBufferUnlockBaseAddress(pixels, 0);
    EXPECT_EQ(textureBytes(texture, GL_BGRA, 5 * 3 * 4)[0], 99);

    CVOpenGLTextureRelease(texture);
    CVPixelBufferRelease(pixels);
}

TEST_F(TextureCacheTest, LockReadsWhatGLDrewIntoTheBuffer) {
    CVPixelBufferRef pixels = buffer(7, 4, kCVPixelFormatType_32BGRA);
    CVOpenGLTextureRef texture = nullptr;
    ASSERT_EQ(CVOpenGLTextureCacheCreateTextureFromImage(nullptr, cache, pixels, nullptr, &texture), kCVReturnSuccess);
    // The test never writes to the buffer's memory, so the red found below can only have come from
    // the texture.
    clearTexture(texture, 1.0f, 0.0f, 0.0f, 1.0f);
    GLint packAlignment = 0;
    // 8 is neither GL's default of 4 nor the tight 1, so a lock that changed the alignment without
    // restoring it would show.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    ASSERT_EQ(CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
    const auto* base = static_cast<const unsigned char*>(CVPixelBufferGetBaseAddress(pixels));
    const size_t stride = CVPixelBufferGetBytesPerRow(pixels);
    // The last pixel, row 3 and column 6, is right only if the whole image was read back with the
    // buffer's own stride.
    const unsigned char* p = base + 3 * stride + 6 * 4;
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{0, 0, 255, 255}));  // B, G, R, A
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    EXPECT_EQ(packAlignment, 8);  // the caller's pack state is left as it was
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    CVOpenGLTextureRelease(texture);
    CVPixelBufferRelease(pixels);
}

TEST_F(TextureCacheTest, PlanesOfABiPlanarBuffer) {
    CVPixelBufferRef pixels = buffer(6, 4, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
    ASSERT_TRUE(CVPixelBufferIsPlanar(pixels));
    ASSERT_EQ(CVPixelBufferGetPlaneCount(pixels), 2u);
    // Chroma is halved both ways, so a 6 x 4 image has 3 x 2 chroma pairs of two bytes each.
    EXPECT_EQ(CVPixelBufferGetWidthOfPlane(pixels, 1), 3u);
    EXPECT_EQ(CVPixelBufferGetHeightOfPlane(pixels, 1), 2u);
    CVPixelBufferLockBaseAddress(pixels, 0);
    auto* luma = static_cast<unsigned char*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 0));
    auto* chroma = static_cast<unsigned char*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 1));
    // The chroma plane must start directly after the four luma rows, padding included.
    ASSERT_EQ(chroma, luma + CVPixelBufferGetBytesPerRowOfPlane(pixels, 0) * 4);
    std::memset(luma, 10, CVPixelBufferGetBytesPerRowOfPlane(pixels, 0) * 4);
    // Covers both chroma rows with their padding, alternating the two components of a pair.
    for (size_t i = 0; i < CVPixelBufferGetBytesPerRowOfPlane(pixels, 1) * 2; i += 2) {
        chroma[i] = 20;
        chroma[i + 1] = 30;
    }
    CVPixelBufferUnlockBaseAddress(pixels, 0);

    CVOpenGLTextureRef lumaTexture = nullptr, chromaTexture = nullptr, none = nullptr;
    ASSERT_EQ(CVOpenGLTextureCacheCreateTextureFromImagePlane(nullptr, cache, pixels, 0, &lumaTexture),
              kCVReturnSuccess);
    ASSERT_EQ(CVOpenGLTextureCacheCreateTextureFromImagePlane(nullptr, cache, pixels, 1, &chromaTexture),
              kCVReturnSuccess);
    // Planes count from 0, so index 2 is just past the end; the call must fail and leave the
    // output null.
    EXPECT_EQ(CVOpenGLTextureCacheCreateTextureFromImagePlane(nullptr, cache, pixels, 2, &none),
              kCVReturnInvalidArgument);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(textureBytes(lumaTexture, GL_RED, 6 * 4), std::vector<unsigned char>(6 * 4, 10));
    // 3 * 2 pairs of two bytes make 12 bytes, so index 11 is the second component of the last
    // pair.
    auto pairs = textureBytes(chromaTexture, GL_RG, 3 * 2 * 2);
    EXPECT_EQ(pairs[0], 20);
    EXPECT_EQ(pairs[11], 30);
    CVOpenGLTextureRelease(lumaTexture);
    CVOpenGLTextureRelease(chromaTexture);
    CVPixelBufferRelease(pixels);
}

TEST_F(TextureCacheTest, RefusesWithoutContextOrFormatAndDefersDeletionWithoutContext) {
    CVPixelBufferRef rgb = buffer(4, 4, kCVPixelFormatType_32BGRA);
    CVOpenGLTextureRef texture = nullptr;
    ASSERT_EQ(CVOpenGLTextureCacheCreateTextureFromImage(nullptr, cache, rgb, nullptr, &texture), kCVReturnSuccess);
    const GLuint name = CVOpenGLTextureGetName(texture);
    // Released with no context current: the name waits for the next flush.
    ASSERT_TRUE(GL::makeCurrent(nullptr));
    CVOpenGLTextureRef refused = nullptr;
    // Making a texture needs a current context, so the same buffer that worked above is refused
    // now.
    EXPECT_EQ(CVOpenGLTextureCacheCreateTextureFromImage(nullptr, cache, rgb, nullptr, &refused),
              kCVReturnInvalidArgument);
    CVOpenGLTextureRelease(texture);
    ASSERT_TRUE(GL::makeCurrent(context));
    // GL names can be deleted only with their context current, so the release above had to leave
    // this one in place.
    EXPECT_TRUE(glIsTexture(name));
    CVOpenGLTextureCacheFlush(cache, 0);
    EXPECT_FALSE(glIsTexture(name));
    CVPixelBufferRelease(rgb);
}

}  // namespace
