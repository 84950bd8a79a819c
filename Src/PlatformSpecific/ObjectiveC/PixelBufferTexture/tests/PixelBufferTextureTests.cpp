/*
 * Runs PixelBufferTexture against a live GL context and checks that pixels written by GL, by an
 * image load or through Metal's view are the same bytes on the other sides. The fixture supplies
 * the context, through which a texture reaches the engine context and its caches. GL writes go
 * through clearThroughGl, CPU reads through lock, readData or an ImageObjC, and Metal reads
 * through metalBytes. What is expected of Metal depends on haveMetalDevice, so the suite also runs
 * where there is no device.
 */
#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/BVPixelBufferTexture.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Exceptions.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/PlatformSpecificContext.h"
#include "platform/coremediaio/CoreVideo.h"
#include "platform/cvopengl/CVMetalTextureCache.h"
#include "platform/metal/MetalDevice.h"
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
    // Held by the fixture, so it outlives the textures local to a test body: their destructors
    // still find GL.
    std::unique_ptr<Testing::GLTestContext> context;
};

// Fills the GL side with one colour through a framebuffer.
void clearThroughGl(PixelBufferTexture& texture, float r, float g, float b, float a) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // A rectangle texture has a single level, so the level has to be 0, and the target is asked of
    // the texture because it must match the texture's own.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture.getTarget(), texture.getTextureId(), 0);
    // A failed ASSERT leaves only this helper; the calling test goes on to its pixel checks.
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

// One row of the format table. Requested and reported colour space differ in the RGBA row, where
// the buffer becomes BGRA.
struct BufferCase {
    ColorSpace requested;
    ColorSpace reported;
    OSType bufferFormat;
    // Checked against getMetalPixelFormat even where no view can be made, so the RY row still
    // expects 80.
    std::uint64_t metalFormat;
    bool metalView;  // whether Metal can see the buffer
};

bool haveMetalDevice() { return PlatformSpecificContext::getMtlDevice() != nullptr; }

// Level 0 of a Metal texture, rows packed.
std::vector<unsigned char> metalBytes(const Mtl::Texture& texture) {
    // Rows carry no padding: a 4 by 2 BGRA texture gives 32 bytes in rows of 16.
    const std::size_t rowBytes = texture.width() * Mtl::bytesPerPixel(texture.pixelFormat());
    std::vector<unsigned char> bytes(rowBytes * texture.height());
    Mtl::Region region;
    region.size = {texture.width(), texture.height(), 1};
    texture.getBytes(bytes.data(), rowBytes, region, 0);
    return bytes;
}

class PixelBufferKinds : public PixelBufferTextureTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(PixelBufferKinds, BufferFormatFollowsTheColourSpace) {
    const BufferCase& c = GetParam();
    PixelBufferTexture texture(6, 4, c.requested);
    EXPECT_EQ(texture.getColorSpace(), c.reported);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(texture.getPixelBuffer()), c.bufferFormat);
    EXPECT_EQ(texture.getTarget(), static_cast<std::uint32_t>(GL_TEXTURE_RECTANGLE));
    EXPECT_NE(texture.getTextureId(), 0u);
    EXPECT_TRUE(texture.isPixelBufferTexture());
    // Capture starts after construction, so the counts below cover just the format query and the
    // making of the Metal view.
    Testing::LogCapture log;
    EXPECT_EQ(texture.getMetalPixelFormat(), c.metalFormat);
    const std::shared_ptr<Mtl::Texture>& metal = texture.getMetalTexture(true);
    if (haveMetalDevice() && c.metalView) {
        ASSERT_NE(metal, nullptr);
        EXPECT_EQ(static_cast<std::uint64_t>(metal->pixelFormat()), c.metalFormat);
        EXPECT_EQ(metal->width(), 6u);
        EXPECT_EQ(metal->height(), 4u);
        EXPECT_EQ(log.count("CORE: Error creating metalTexture from iOSTexture"), 0u);
    } else {
        // Reached in two ways: there is no device, or the row's pixels do not fit the format, as
        // with RY.
        EXPECT_EQ(metal, nullptr);
        // At least one, not exactly one: the test fixes that the failure is logged, not how often.
        EXPECT_GE(log.count("CORE: Error creating metalTexture from iOSTexture"), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ColourSpaces, PixelBufferKinds,
    ::testing::Values(
        BufferCase{ColorSpace::RGBA, ColorSpace::BGRA, kCVPixelFormatType_32BGRA, 80, true},
        BufferCase{ColorSpace::Grayscale, ColorSpace::Grayscale, kCVPixelFormatType_OneComponent8, 10, true},
        BufferCase{ColorSpace::Red, ColorSpace::Red, kCVPixelFormatType_OneComponent8, 10, true},
        // Unsupported: the BGRA fallback does not fit two-byte pixels.
        BufferCase{ColorSpace::RY, ColorSpace::RY, kCVPixelFormatType_TwoComponent8, 80, false},
        BufferCase{ColorSpace::RGBAHalfFloat, ColorSpace::RGBAHalfFloat, kCVPixelFormatType_DepthFloat16, 25, true}));

// The Metal view is made once; GL's drawing reaches it when the caller asks for the GL
// flush, and what the CPU writes reaches it at once.
TEST_F(PixelBufferTextureTest, MetalSideSeesWhatGlAndTheCpuWrote) {
    if (!haveMetalDevice())
        GTEST_SKIP() << "no Vulkan device";
    PixelBufferTexture texture(4, 2, ColorSpace::BGRA);
    auto colour = [](int b, int g, int r, int a) {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < 4 * 2; ++i)
            bytes.insert(bytes.end(), {static_cast<unsigned char>(b), static_cast<unsigned char>(g),
                                       static_cast<unsigned char>(r), static_cast<unsigned char>(a)});
        return bytes;
    };
    // Red in GL's argument order lands in the BGRA buffer as 0, 0, 255, 255, the order in which
    // the colour helper takes its arguments.
    clearThroughGl(texture, 1.0f, 0.0f, 0.0f, 1.0f);
    std::shared_ptr<Mtl::Texture> metal = texture.getMetalTexture(true);
    ASSERT_NE(metal, nullptr);
    EXPECT_EQ(metalBytes(*metal), colour(0, 0, 255, 255));
    // No flush is needed here: the call above has already handed GL's drawing over, and only the
    // view's identity is kept for later.
    CVMetalTextureRef view = texture.getCVMetalTexture(false);
    ASSERT_NE(view, nullptr);

    // Four unequal bytes would reveal swapped channels; 16 is the packed row of four 4-byte
    // pixels.
    std::vector<unsigned char> rows = colour(1, 2, 3, 4);
    ImageObjC image;
    image.initialize(4, 2, ColorSpace::BGRA, rows.data(), 16, ImageBase::Deallocator(&ImageBase::doNothingDeallocator),
                     nullptr, 0, false);
    texture.loadImage(&image);
    // No getMetalTexture call stands between the load and this read, so the bytes must show in the
    // texture already held.
    EXPECT_EQ(metalBytes(*metal), rows);

    clearThroughGl(texture, 0.0f, 0.0f, 1.0f, 1.0f);
    // The flush has to happen on a repeated call too, while the texture and view made the first
    // time stay the same objects.
    EXPECT_EQ(texture.getMetalTexture(true), metal);
    EXPECT_EQ(texture.getCVMetalTexture(false), view);
    EXPECT_EQ(metalBytes(*metal), colour(255, 0, 0, 255));
}

TEST_F(PixelBufferTextureTest, ImageRowsReachGlAndGlPixelsReachTheCpu) {
    PixelBufferTexture texture(5, 3, ColorSpace::BGRA);
    // An image with rows longer than the buffer's.
    ImageObjC image(5, 3, ColorSpace::BGRA, true);
    // Five BGRA pixels fill 20 bytes, the buffer's rows take 32 and these take 40, so copying the
    // image as one block would misplace the rows after the first.
    std::vector<unsigned char> rows(3 * 40, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Green carries the row and red the column, so one pixel tells where it came from: x
            // 4, y 2 gives 10, 22, 34, 255.
            unsigned char* p = &rows[y * 40 + x * 4];
            p[0] = 10;
            p[1] = static_cast<unsigned char>(20 + y);
            p[2] = static_cast<unsigned char>(30 + x);
            p[3] = 255;
        }
    // The vector keeps ownership of the rows, as the deallocator does nothing; it must live until
    // the load is done.
    image.initialize(5, 3, ColorSpace::BGRA, rows.data(), 40, ImageBase::Deallocator(&ImageBase::doNothingDeallocator),
                     nullptr, 0, false);
    texture.loadImage(&image);

    // The GL side holds the image.
    std::vector<unsigned char> gl(5 * 3 * 4);
    // Asks for rows without padding, on which the offset (2 * 5 + 4) * 4 = 56 of the last pixel
    // relies.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(texture.getTextureId(), 0, GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(gl.size()), gl.data());
    EXPECT_EQ(std::vector<int>(gl.begin() + (2 * 5 + 4) * 4, gl.begin() + (2 * 5 + 5) * 4),
              (std::vector<int>{10, 22, 34, 255}));

    // What GL draws comes back through lock and readData, at the reader's stride.
    clearThroughGl(texture, 0.0f, 1.0f, 0.0f, 1.0f);
    const int stride = 40;  // longer than the buffer's 32-byte rows
    // The green clear makes only the bytes 0 and 255, so a remaining 7 marks a byte the copy left
    // alone.
    std::vector<unsigned char> read(3 * stride, 7);
    texture.readData(read.data(), stride);
    EXPECT_EQ(std::vector<int>(read.begin() + 2 * stride + 16, read.begin() + 2 * stride + 20),
              (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(read[2 * stride + 32], 7);  // beyond the buffer's row: untouched

    // lock hands out the locked memory itself, GL's pixels in it.
    auto* base = static_cast<const unsigned char*>(texture.lock());
    ASSERT_EQ(base, CVPixelBufferGetBaseAddress(texture.getPixelBuffer()));
    // Row 2 starts at 2 * 32 here, not 2 * 40, because the locked memory keeps the buffer's own
    // stride.
    EXPECT_EQ(std::vector<int>(base + 2 * 32 + 16, base + 2 * 32 + 20), (std::vector<int>{0, 255, 0, 255}));
    texture.unlock();
}

TEST_F(PixelBufferTextureTest, SystemImageWrapsTheBufferWithoutCopy) {
    PixelBufferTexture texture(4, 4, ColorSpace::RGBA);
    clearThroughGl(texture, 1.0f, 0.0f, 0.0f, 1.0f);
    // Declared after the texture and so destroyed before it: the image's data points into the
    // texture's buffer.
    ImageObjC image;
    image.loadFromTexture(&texture, ColorSpace::BGRA, true);
    EXPECT_EQ(image.data, CVPixelBufferGetBaseAddress(texture.getPixelBuffer()));
    EXPECT_EQ(image.colorSpace, ColorSpace::BGRA);
    ASSERT_EQ(image.width, 4);
    EXPECT_EQ(std::vector<int>(image.data, image.data + 4), (std::vector<int>{0, 0, 255, 255}));
}

TEST_F(PixelBufferTextureTest, TextureOverTheChromaPlaneOfABiPlanarBuffer) {
    CVPixelBufferRef buffer = nullptr;
    // With 4:2:0 sampling the chroma plane halves both sides, so 8 by 6 becomes 4 by 3.
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 8, 6, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, nullptr, &buffer),
              kCVReturnSuccess);
    {
        // The inner scope ends the textures, which retain the buffer, before the test drops its
        // own reference.
        PixelBufferTexture chroma(buffer, 1);
        EXPECT_EQ(chroma.getWidth(), 4);
        EXPECT_EQ(chroma.getHeight(), 3);
        EXPECT_EQ(chroma.getColorSpace(), ColorSpace::Undefined);
        EXPECT_EQ(chroma.getBytesPerRow(), static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(buffer, 1)));
        Testing::LogCapture log;
        EXPECT_EQ(chroma.getMetalPixelFormat(), 30u);
        PixelBufferTexture luma(buffer, 0);
        EXPECT_EQ(luma.getMetalPixelFormat(), 10u);
        // The buffer has planes 0 and 1, so 2 is the first index past the end.
        EXPECT_THROW(PixelBufferTexture(buffer, 2), PixelBufferTextureException);
    }
    CVPixelBufferRelease(buffer);
}

TEST_F(PixelBufferTextureTest, FailuresCarryTheStatus) {
    // PixelBufferTextureException has its own handler ahead of Exception, which tells a refused
    // buffer from a buffer that GL cannot see.
    try {
        PixelBufferTexture tooLarge(20000, 4, ColorSpace::RGBA);
        FAIL() << "no exception";
    } catch (const PixelBufferTextureException&) {
        FAIL() << "wrong exception";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Error in CVPixelBuffer create: -6661"), std::string::npos) << e.what();
    }
    CVPixelBufferRef yuvs = nullptr;
    // The buffer is 32BGRA whatever its name says and is not planar, so plane 3 does not exist.
    // The buffer itself is fine, so the failure comes from the GL side, with the other exception
    // type.
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 4, 4, kCVPixelFormatType_32BGRA, nullptr, &yuvs), kCVReturnSuccess);
    try {
        PixelBufferTexture plane(yuvs, 3);
        FAIL() << "no exception";
    } catch (const PixelBufferTextureException& e) {
        EXPECT_EQ(e.code(), -6661);
        EXPECT_NE(std::string(e.what()).find("Error in Create texture from image: -6661"), std::string::npos);
    }
    // The failed construction leaves the test's own reference in place, so it is dropped here.
    CVPixelBufferRelease(yuvs);
}

TEST_F(PixelBufferTextureTest, RetainedCacheOutlivesItsRemovalFromTheContext) {
    BrevantCoreContext* engine = BrevantCoreContext::getContext(true);
    ASSERT_NE(engine, nullptr);
    auto texture = std::make_unique<PixelBufferTexture>(4, 4, ColorSpace::RGBA);
    // A weak pointer watches the cache without keeping it alive; the shared pointer returned here
    // is a temporary that ends with the statement.
    std::weak_ptr<OpenGLTextureCache> cache = platformContextOf(*engine).getTextureCache();
    platformContextOf(*engine).removeTextureCache();
    // The context has let go, so the texture's own reference keeps the cache. This depends on the
    // pooling switch, which the experiment turns on by default.
    EXPECT_FALSE(cache.expired());
    // The Metal cache likewise, once the texture has made its Metal side.
    MetalTextureCache metal = nullptr;
    if (haveMetalDevice() && texture->getMetalTexture(false)) {
        // The test's own reference keeps the handle valid, so that its count can still be read
        // once the context and the texture have let go.
        metal = CVMetalTextureCacheRetain(platformContextOf(*engine).getMtlTextureCache());
        platformContextOf(*engine).removeMtlTextureCache();
        EXPECT_GT(CFGetRetainCount(metal), 1);
    }
    texture.reset();
    EXPECT_TRUE(cache.expired());
    if (metal) {
        // Only the test's reference is left, and the release below drops it.
        EXPECT_EQ(CFGetRetainCount(metal), 1);
        CVMetalTextureCacheRelease(metal);
    }
}

}  // namespace
}  // namespace BV
