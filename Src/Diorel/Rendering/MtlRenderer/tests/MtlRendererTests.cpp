// The Metal renderer's scopes, texture jobs and read-backs on the Vulkan
// device: every format uploaded and read back, generated mipmaps, queued image
// uploads, failed submissions and work still in flight when the renderer goes.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlGLTexture.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/gl/GLReadBack.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlResolver.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"
#include "Src/Diorel/Rendering/MtlRenderer/tests/MtlBackendTest.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/GPUUploadableImage.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/BVPixelBufferTexture.h"
#include "platform/coremediaio/CoreVideo.h"
#include "platform/metal/MetalCommands.h"
#include "platform/metal/MetalDevice.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace BV::Diorel;
using namespace BV::Diorel::Rendering;
using Format = BV::Graphics::INativeTexture::Format;

// Runs a test against the renderer of a complete set of shared resources, with a GL context
// current for the textures both interfaces see. `texture` makes a Metal texture and `readBack`
// brings its level 0 to the CPU in a scope of its own, so a test must have closed its scope before
// calling it.
class MtlRendererTest : public BV::Testing::MtlBackendTest {
protected:
    void SetUp() override {
        MtlBackendTest::SetUp();
        if (IsSkipped())
            return;
        BV_REQUIRE_GL();
        // The steps build on each other: the context exists before the resources, the session
        // makes those resources current, and the renderer is then taken from them.
        gl = std::make_unique<BV::Testing::GLTestContext>();
        resources = std::make_unique<Infrastructure::SharedResources>(std::make_shared<MtlResolver>());
        session = std::make_unique<Infrastructure::SharedResources::Session>(*resources);
        // Borrowed from `resources`. The cast gives null if the resolver made a renderer of
        // another kind, and the assertion then ends the setup.
        renderer = dynamic_cast<MtlRenderer*>(resources->getRenderer());
        ASSERT_NE(renderer, nullptr);
    }
    void TearDown() override {
        // The reverse of the setup: the session refers to the resources, and the resources go
        // while the GL context still exists. The base class comes last, so validation messages
        // raised by the destruction still fail the test. After a skipped setup the pointers are
        // null and the resets do nothing.
        session.reset();
        resources.reset();
        gl.reset();
        MtlBackendTest::TearDown();
    }

    // Makes a texture of one level of detail setting, the descriptor's default. `data` may be null
    // for a texture without initial texels, and the raw pointer from create is owned by the
    // returned handle.
    static std::shared_ptr<BV::Graphics::INativeTexture> texture(Format format, std::uint32_t w, std::uint32_t h,
                                                                 const void* data, std::uint32_t hints = 0) {
        TextureCreationDescriptor d;
        d.width = w;
        d.height = h;
        d.format = format;
        d.hints = hints;
        d.data = data;
        return std::shared_ptr<BV::Graphics::INativeTexture>(MtlTexture::create(d));
    }

    // The texture's level 0 through the renderer's read-back.
    std::shared_ptr<BV::ImageObjC> readBack(const std::shared_ptr<BV::Graphics::INativeTexture>& source) {
        // Travels with the request and comes back beside the image, which proves that the entry
        // taken from the queue is the one asked for here and not a leftover.
        auto marker = std::make_shared<int>(1);
        renderer->beginRenderScope();
        renderer->readImageAsync(source, marker);
        // Waits for the GPU; the next call then finishes the pending read-backs, so getImage can
        // be asked at once.
        renderer->endRenderScope(MtlRenderer::CommandBufferWaitType::Completed);
        renderer->completeAllReadingImages();
        auto entry = renderer->getImage();
        EXPECT_TRUE(entry.has_value());
        // The ASSERT macros return without a value and cannot stand in a function with a result,
        // so a missing entry is reported by EXPECT and left by hand. The null image then fails the
        // caller's own check.
        if (!entry)
            return nullptr;
        EXPECT_EQ(entry->second, marker);
        return entry->first;
    }

    // Declared in the order of creation, so destroying the members would also release the session
    // first and the context last.
    std::unique_ptr<BV::Testing::GLTestContext> gl;
    std::unique_ptr<Infrastructure::SharedResources> resources;
    std::unique_ptr<Infrastructure::SharedResources::Session> session;
    // Not owned; it dangles once `resources` is reset.
    MtlRenderer* renderer = nullptr;
};

TEST_F(MtlRendererTest, EveryFormatUploadsAndReadsBackItsTexels) {
    struct Case {
        Format format;
        std::uint32_t bytesPerPixel;
    };
    const Case cases[] = {{Format::R8, 1},         {Format::RG8, 2},      {Format::RGBA8, 4},
                          {Format::R32F, 4},       {Format::RG32F, 8},    {Format::RGBA32F, 16},
                          {Format::Luminance8, 1}, {Format::RGBA16UI, 8}, {Format::RGBA32UI, 16},
                          {Format::RGBA16I, 8},    {Format::RGBA32I, 16}, {Format::RGB10A2UI, 4},
                          {Format::RGB10A2, 4}};
    // An odd width makes rows that are no multiple of four bytes: an R8 row is 3 bytes and an RG8
    // row 6, so padding left in the image would show in bytesPerRow.
    constexpr std::uint32_t W = 3, H = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        std::vector<std::uint8_t> texels(W * H * c.bytesPerPixel);
        // The values wrap at 256, but 7 is odd, so the at most 96 bytes of a case are still
        // distinct and a swapped texel or channel cannot go unnoticed.
        for (std::size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<std::uint8_t>(i * 7 + 1);
        // Float texels must be numbers that survive the trip: small integers.
        if (c.format == Format::R32F || c.format == Format::RG32F || c.format == Format::RGBA32F)
            for (std::size_t i = 0; i < texels.size() / 4; ++i) {
                // Overwrites the byte pattern with 0, 1, 2 and so on, up to 23 for the 24 floats
                // of RGBA32F.
                const float value = static_cast<float>(i);
                std::memcpy(texels.data() + 4 * i, &value, 4);
            }
        auto source = texture(c.format, W, H, texels.data());
        auto image = readBack(source);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, static_cast<int>(W));
        EXPECT_EQ(image->bytesPerRow, W * c.bytesPerPixel) << "the row of the real format";
        // One comparison over the whole image is valid because the rows were just found to be
        // tightly packed.
        EXPECT_EQ(std::memcmp(image->data, texels.data(), texels.size()), 0);
    }
    // The depth of a depth-stencil target reads back as one float per texel.
    auto depth = texture(Format::Depth24Stencil8, W, H, nullptr, TextureCreationHints::RenderTarget);
    auto image = readBack(depth);
    // The texture was made without texels, so the check is for the shape alone: 3 floats, 12 bytes
    // a row, with no room for the stencil.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bytesPerRow, W * 4);
    for (Format etc : {Format::ETC1_RGB8, Format::ETC2_RGBA8_EAC})
        EXPECT_EQ(BV_THROWN_MESSAGE(texture(etc, W, H, nullptr)), "Unsupported pixel format");
}

TEST_F(MtlRendererTest, QueuedUploadsAndGeneratedMipmapsReachTheGpuWhenTheScopeEnds) {
    // An RGB image into an RGBA texture: widened, alpha 255.
    TextureCreationDescriptor d;
    d.width = 4;
    d.height = 2;
    // Nothing is allocated by create; the uploaded image is what gives the texture its texels.
    d.hints = TextureCreationHints::DoNotAllocate;
    auto target = std::shared_ptr<BV::Graphics::INativeTexture>(MtlTexture::create(d));
    auto image = std::make_shared<BV::ImageObjC>(4, 2, BV::ColorSpace::RGB, true);
    // 24 bytes, 10 to 33, three to a pixel.
    for (int i = 0; i < 4 * 2 * 3; ++i)
        image->data[i] = static_cast<unsigned char>(10 + i);
    // The uploader leaves a job in the texture and touches no GPU memory yet. The job is already
    // widened: 4 pixels of 4 bytes give the 16 bytes a row checked below, where the RGB row had
    // 12.
    MtlResolver().getImageToTextureUploader()->upload(target, BV::GPUUploadableImage(image), false);
    auto* mtl = dynamic_cast<MtlTexture*>(target.get());
    ASSERT_EQ(mtl->getUploadJobs().size(), 1u);
    EXPECT_EQ(mtl->getUploadJobs()[0].bytesPerRow, 16u);
    EXPECT_FALSE(mtl->isUploadedToGPU());
    // Jobs are handed over inside an open scope and carried out with it; waiting for completion
    // makes the flag and the read-back below meaningful.
    renderer->beginRenderScope();
    renderer->addUploadJob(target);
    renderer->addUploadJob(target);  // queued twice, encoded once
    renderer->endRenderScope(MtlRenderer::CommandBufferWaitType::Completed);
    EXPECT_TRUE(mtl->isUploadedToGPU());
    auto back = readBack(target);
    ASSERT_TRUE(back);
    // The first pixel is 10, 11, 12 and the added 255; the second starts at byte 4 with 13, the
    // fourth byte of the RGB data.
    EXPECT_EQ(back->data[0], 10);
    EXPECT_EQ(back->data[2], 12);
    EXPECT_EQ(back->data[3], 255);
    EXPECT_EQ(back->data[4], 13);

    // A mipmapped texture whose level 0 is one colour: its generated level 1 is that colour.
    TextureCreationDescriptor m;
    m.width = m.height = 4;
    m.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Mipmapped;
    std::vector<std::uint8_t> blue(4 * 4 * 4);
    // Sets the third and fourth byte of each pixel, blue and alpha, and leaves red and green at
    // zero.
    for (std::size_t i = 0; i < blue.size(); i += 4)
        blue[i + 2] = blue[i + 3] = 255;
    m.data = blue.data();
    auto mipmapped = std::shared_ptr<BV::Graphics::INativeTexture>(MtlTexture::create(m));
    // Sides of 4, 2 and 1 make three levels.
    ASSERT_EQ(mipmapped->getMipmapCount(), 3u);
    renderer->beginRenderScope();
    renderer->addMipmapJob(mipmapped);
    renderer->endRenderScope(MtlRenderer::CommandBufferWaitType::Completed);
    // Level 1 is 2 by 2 pixels of 4 bytes. It starts as zeros, so the two checks for 255 fail if
    // nothing was copied into it.
    std::uint8_t level1[2 * 2 * 4] = {};
    // Reads the level directly, 8 bytes a row, without a read-back job; the scope above has
    // completed, so its texels are final.
    dynamic_cast<MtlTexture*>(mipmapped.get())->getTexture()->getBytes(level1, 8, {{0, 0, 0}, {2, 2, 1}}, 1);
    EXPECT_EQ(level1[0], 0);
    EXPECT_EQ(level1[2], 255);
    EXPECT_EQ(level1[3], 255);

    // A buffer that grows keeps what it held.
    MtlNativeBuffer buffer;
    const std::uint8_t first[4] = {1, 2, 3, 4}, second[4] = {5, 6, 7, 8};
    buffer.updateData(first, 0, 4, DrawUsage::StaticDraw);
    // Starts where the first write ended, so the buffer has to grow from 4 to 8 bytes. Byte 1
    // below is from the first write and byte 5 from the second, which catches growth that drops
    // the old contents.
    buffer.updateData(second, 4, 4, DrawUsage::StaticDraw);
    ASSERT_EQ(buffer.getSize(), 8u);
    EXPECT_EQ(static_cast<const std::uint8_t*>(buffer.getBuffer()->contents())[1], 2);
    EXPECT_EQ(static_cast<const std::uint8_t*>(buffer.getBuffer()->contents())[5], 6);
}

// A read-back whose command buffer fails must still be delivered, or its requester would wait for
// good. The failure shows twice: as an exception from endRenderScope, and as an entry with a null
// image.
TEST_F(MtlRendererTest, AFailedSubmissionCompletesItsJobsWithFailure) {
    auto source = texture(Format::RGBA8, 2, 2, nullptr, TextureCreationHints::RenderTarget);
    auto marker = std::make_shared<int>(7);
    renderer->beginRenderScope();
    renderer->readImageAsync(source, marker);
    // Set after the read-back was queued, so that recording the scope succeeds and its submission
    // fails.
    renderer->getCommandQueue().failNextSubmissions(4);
    const std::string message =
        BV_THROWN_MESSAGE(renderer->endRenderScope(MtlRenderer::CommandBufferWaitType::Completed));
    // The scope's first buffer, its uploads, is the first to report its failure.
    EXPECT_EQ(message.rfind("Failed to commit upload command buffer, error ", 0), 0u) << message;
    // Called although the scope threw: the entry of the failed job is collected in the same way as
    // one that succeeded.
    renderer->completeAllReadingImages();
    auto entry = renderer->getImage();
    ASSERT_TRUE(entry.has_value()) << "the read-back completes, without an image";
    EXPECT_EQ(entry->first, nullptr);
    // The marker is kept with the null image, so the requester can tell which of its reads failed.
    EXPECT_EQ(entry->second, marker);
    // The renderer goes on: the next scope works.
    EXPECT_TRUE(readBack(source));
}

TEST_F(MtlRendererTest, ScopesRefuseNestingAndWorkInFlightOutlivesTheRenderer) {
    renderer->beginFrame();
    // The refused call leaves the first scope open, which is why the scope can still be ended
    // normally on the next line.
    EXPECT_EQ(BV_THROWN_MESSAGE(renderer->beginFrame()), "Cannot open new render scope because old still in progress");
    renderer->endRenderScope(MtlRenderer::CommandBufferWaitType::None);
    EXPECT_FALSE(renderer->isScopeOpen());
    EXPECT_EQ(BV_THROWN_MESSAGE(renderer->blitDepthTexture(nullptr, nullptr)),
              "Metal blit depth texture not supported yet");
    // A read-back committed without waiting, then the renderer destroyed: its handler finds
    // nobody to hand the image to and nothing is touched after it is gone.
    auto own = std::make_unique<MtlRenderer>();
    // Held by the test beyond the renderer's end, so the texture being read stays alive whatever
    // the command buffer is still doing.
    auto source = texture(Format::RGBA8, 64, 64, nullptr, TextureCreationHints::RenderTarget);
    own->beginRenderScope();
    own->readImageAsync(source, std::make_shared<int>(1));
    // Returns without waiting for the GPU, so the read-back may still be running when `own` is
    // destroyed on the next line.
    own->endRenderScope(MtlRenderer::CommandBufferWaitType::None);
    own.reset();
    // The fixture's renderer shares the device with the destroyed one but must not receive its
    // image.
    EXPECT_FALSE(renderer->getImage().has_value());
}

// Both ways of joining the two sides: one allocation imported into GL, and the
// synchronised copy of drivers that cannot import it.
class MtlGLTextureTest : public MtlRendererTest, public ::testing::WithParamInterface<MtlGLTexture::Sharing> {
protected:
    void SetUp() override {
        MtlRendererTest::SetUp();
        // A skip or a failed ASSERT in the base setup ends that function alone. Without this check
        // the setup would go on with a null renderer.
        if (IsSkipped() || HasFatalFailure())
            return;
        const bool shared = GetParam() == MtlGLTexture::Sharing::SharedMemory;
        // The setting is static, not part of a texture, and has to be made before the test creates
        // its first one. The synchronised copy runs on drivers that could share memory as well,
        // since it is chosen here by forbidding the sharing.
        MtlGLTexture::setSharedMemoryAllowedForTesting(shared);
        if (shared && !MtlGLTexture::canShareMemory(Format::RGBA8))
            GTEST_SKIP() << "the GL driver does not import this Vulkan device's memory";
    }
    void TearDown() override {
        // Undoes the static setting, which would otherwise force the copy on tests that run later
        // in the process.
        MtlGLTexture::setSharedMemoryAllowedForTesting(true);
        MtlRendererTest::TearDown();
    }

    // Reads level 0 in the texture's own format. glGetTexImage is told no buffer size, so `bytes`
    // must cover the complete level.
    static std::vector<std::uint8_t> readGL(const MtlGLTexture& texture, std::size_t bytes) {
        const auto& info = GLTexture::formatInfo(texture.getFormat());
        std::vector<std::uint8_t> texels(bytes);
        glBindTexture(GL_TEXTURE_2D, texture.getGLTexture()->getTextureID());
        // GL pads rows to 4 bytes by default. An R8 picture of 5 by 3 would then take 8 + 8 + 5 =
        // 21 bytes and run past a vector of 15.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, info.pixelsFormat, info.dataType, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels;
    }
};

TEST_P(MtlGLTextureTest, TheSharedTextureIsSeenByBothApisInBothDirections) {
    TextureCreationDescriptor d;
    d.width = 4;
    d.height = 2;
    d.hints = TextureCreationHints::Shared | TextureCreationHints::RenderTarget;
    // The Shared hint is what makes the resolver choose a texture that both interfaces see; the
    // cast below confirms the choice.
    auto shared = std::shared_ptr<BV::Graphics::INativeTexture>(MtlResolver().createPlatformTexture(d));
    auto* both = dynamic_cast<MtlGLTexture*>(shared.get());
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->sharing(), GetParam());

    // OpenGL writes, Metal reads.
    std::vector<std::uint8_t> texels(4 * 2 * 4);
    for (std::size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<std::uint8_t>(3 * i);
    // Takes over the size and format of `d`, but without hints and with texels: a plain GL texture
    // as the source.
    TextureCreationDescriptor g = d;
    g.hints = 0;
    g.data = texels.data();
    std::unique_ptr<BV::Graphics::INativeTexture> source(GLTexture::create(g));
    // The matrix is the identity, so texels keep their places and the bytes can be compared as
    // they are.
    ASSERT_TRUE(both->updateFromGLSource(*source, glm::mat3(1.0f)));
    auto back = readBack(shared);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::memcmp(back->data, texels.data(), texels.size()), 0);

    // Metal draws, OpenGL reads once the frame's command buffer completed.
    RenderTargetDescriptor target;
    target.colorAttachments[0] = {shared, 0};
    target.colorAttachmentCount = 1;
    target.colorLoadAction = LoadAction::Clear;
    target.clearColors[0] = glm::vec4(0.0f, 1.0f, 0.0f, 1.0f);
    renderer->beginRenderScope();
    // Taken while the scope is open and kept past its end, because syncToGL needs to know which
    // command buffer to wait for.
    auto main = renderer->getCommandBufferStates().main;
    renderer->beginRenderTarget(target);
    // No draw comes between begin and end; the clear to green is the picture OpenGL must find.
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    // Does not wait, so it is syncToGL that has to. The status below proves it: Completed,
    // although nothing else in the test waited.
    renderer->endRenderScope(MtlRenderer::CommandBufferWaitType::None);
    both->syncToGL(main);
    EXPECT_EQ(main->status(), Mtl::CommandBufferStatus::Completed);
    const auto pixels = BV::Testing::readGLTextureRGBA(both->getGLTexture()->getTextureID(), 0, 0, 4, 2);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[3], 255);
    // Byte 29 is the green of texel 7, the last of the eight, so the clear has covered the picture
    // to its end.
    EXPECT_EQ(pixels[4 * 7 + 1], 255);
}

// Sends one pattern from GL to Metal and a second one back, for each listed format and in both
// ways of sharing. The Metal side is accessed directly with getBytes and replaceRegion, so no
// scope of the renderer is involved.
TEST_P(MtlGLTextureTest, EveryColourFormatCrossesBothWays) {
    struct Case {
        Format format;
        std::size_t bytesPerTexel;
    };
    const Case cases[] = {{Format::R8, 1},      {Format::RG8, 2},      {Format::RGBA8, 4},     {Format::R32F, 4},
                          {Format::RG32F, 8},   {Format::RGBA32F, 16}, {Format::RGBA16UI, 8},  {Format::RGBA32UI, 16},
                          {Format::RGBA16I, 8}, {Format::RGBA32I, 16}, {Format::RGB10A2UI, 4}, {Format::RGB10A2, 4}};
    // With 5 texels a row, an R8 row is 5 bytes and an RG8 row 10, neither a multiple of four, so
    // a wrong row alignment on either side shifts the later rows.
    constexpr std::uint32_t W = 5, H = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        const std::size_t bytes = W * H * c.bytesPerTexel;
        // Small values are valid texels of every format (floats as well: tiny denormals are
        // avoided by keeping the high byte of each float non-zero).
        std::vector<std::uint8_t> fromGL(bytes), fromMetal(bytes);
        // The patterns differ in each byte, so texels left over from the first direction cannot
        // pass for the second. 7i + 1 and 11i + 5 agree modulo 256 when i is 63, 127 and so on,
        // and those are positions where the fixed 0x3f and 0x40 stand instead.
        for (std::size_t i = 0; i < bytes; ++i) {
            fromGL[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 0x3f : 7 * i + 1);
            fromMetal[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 0x40 : 11 * i + 5);
        }
        std::unique_ptr<MtlGLTexture> both(
            MtlGLTexture::create(W, H, c.format, BV::Graphics::INativeTexture::MipmapMode::None, 0));
        EXPECT_EQ(both->sharing(), GetParam());
        TextureCreationDescriptor g;
        g.width = W;
        g.height = H;
        g.format = c.format;
        g.data = fromGL.data();
        std::unique_ptr<BV::Graphics::INativeTexture> source(GLTexture::create(g));
        ASSERT_TRUE(both->updateFromGLSource(*source, glm::mat3(1.0f)));
        std::vector<std::uint8_t> metal(bytes);
        both->getTexture()->getBytes(metal.data(), W * c.bytesPerTexel, {{0, 0, 0}, {W, H, 1}}, 0);
        EXPECT_EQ(metal, fromGL);

        // Writes from the CPU into level 0 and overwrites what GL had put there.
        both->getTexture()->replaceRegion({{0, 0, 0}, {W, H, 1}}, 0, 0, fromMetal.data(), W * c.bytesPerTexel, 0);
        // Tested before syncToGL on purpose: with a copy, GL would still hold the old texels here,
        // so the check is limited to shared memory.
        if (GetParam() == MtlGLTexture::Sharing::SharedMemory) {
            EXPECT_EQ(readGL(*both, bytes), fromMetal) << "one allocation: GL sees Metal's write at once";
        }
        // Null means that there is no command buffer to wait for; the write above came from the
        // CPU and is already done.
        both->syncToGL(nullptr);
        EXPECT_EQ(readGL(*both, bytes), fromMetal);
    }
    EXPECT_THROW(MtlGLTexture::create(W, H, Format::ETC2_RGBA8_EAC, BV::Graphics::INativeTexture::MipmapMode::None, 0),
                 BV::Exception);
    // One level on both sides: a mode with mipmaps is refused before anything is made.
    using Mode = BV::Graphics::INativeTexture::MipmapMode;
    for (Mode mode : {Mode::Mipmapped, Mode::MipmappedGenerated}) {
        // Written out instead of using BV_THROWN_MESSAGE because the type matters too: another
        // exception would escape and fail the test. The handle frees the texture if create should
        // accept the mode.
        try {
            std::unique_ptr<MtlGLTexture> refused(MtlGLTexture::create(W, H, Format::RGBA8, mode, 0));
            ADD_FAILURE() << "mode " << static_cast<int>(mode) << " was taken";
        } catch (const BV::Exception& error) {
            EXPECT_STREQ(error.what(), "GL Metal interop texture mipmapmpde must be off");
        }
    }
}

// The copy for Metal takes each texel (u, v) from the source at transform * (u, v, 1).
TEST_P(MtlGLTextureTest, AnOpenGLSourceReachesMetalThroughItsUVTransform) {
    constexpr std::uint32_t W = 4, H = 2;
    std::vector<std::uint8_t> texels(W * H * 4);
    // Colour bytes are 10i + 3 modulo 256, distinct over these 32 positions, so a texel taken from
    // the wrong place is recognised.
    for (std::size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : 10 * i + 3);
    TextureCreationDescriptor g;
    g.width = W;
    g.height = H;
    g.data = texels.data();
    std::unique_ptr<BV::Graphics::INativeTexture> source(GLTexture::create(g));
    struct Case {
        const char* name;
        glm::mat3 transform;
        std::uint32_t (*column)(std::uint32_t);
        std::uint32_t (*row)(std::uint32_t);
    };
    // The matrices are written column by column. The flip gives v' = 1 - v: row 0 of two has its
    // centre at 0.25, reads at 0.75 and so gets row 1. The mirror gives u' = 1 - u: column 0 of
    // four, at 0.125, reads 0.875, column 3. `column` and `row` state the same in whole texels.
    const Case cases[] = {
        {"identity", glm::mat3(1.0f), [](std::uint32_t x) { return x; }, [](std::uint32_t y) { return y; }},
        {"rows flipped", glm::mat3(1, 0, 0, 0, -1, 0, 0, 1, 1), [](std::uint32_t x) { return x; },
         [](std::uint32_t y) { return H - 1 - y; }},
        {"columns mirrored", glm::mat3(-1, 0, 0, 0, 1, 0, 1, 0, 1), [](std::uint32_t x) { return W - 1 - x; },
         [](std::uint32_t y) { return y; }},
    };
    // One texture serves the three cases, so each update has to replace the whole picture of the
    // one before.
    std::unique_ptr<MtlGLTexture> both(
        MtlGLTexture::create(W, H, Format::RGBA8, BV::Graphics::INativeTexture::MipmapMode::None, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(both->updateFromGLSource(*source, c.transform));
        std::vector<std::uint8_t> metal(texels.size());
        both->getTexture()->getBytes(metal.data(), W * 4, {{0, 0, 0}, {W, H, 1}}, 0);
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x)
                for (std::uint32_t channel = 0; channel < 4; ++channel)
                    EXPECT_EQ(metal[(y * W + x) * 4 + channel], texels[(c.row(y) * W + c.column(x)) * 4 + channel])
                        << x << "," << y;
    }
    // Integer texels are not drawn through a transform.
    g.format = Format::RGBA16UI;
    // No texels are needed, since the update is expected to throw.
    g.data = nullptr;
    std::unique_ptr<BV::Graphics::INativeTexture> integerSource(GLTexture::create(g));
    std::unique_ptr<MtlGLTexture> integer(
        MtlGLTexture::create(W, H, Format::RGBA16UI, BV::Graphics::INativeTexture::MipmapMode::None, 0));
    // cases[1] is the flip. The same format passes with the identity in the test of the colour
    // formats, so it is the transform that is refused here.
    EXPECT_EQ(BV_THROWN_MESSAGE(integer->updateFromGLSource(*integerSource, cases[1].transform)),
              "A picture of an integer format is shared with Metal without a transform only");
    // GL keeps an error until it is asked for, so one query at the end covers the calls made
    // before it in this test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Without a transform a source of another size still covers the whole picture: each
// texel takes the source texel under its centre.
TEST_P(MtlGLTextureTest, AnUntransformedSourceOfAnotherSizeIsStretchedOverThePicture) {
    constexpr std::uint32_t W = 4, H = 2;
    struct Case {
        const char* name;
        Format format;
        std::size_t bytesPerChannel;
        std::uint32_t sourceWidth, sourceHeight;
    };
    // Each kind of format is tried with a source half as large in both directions and with one
    // three times as large. The integer rows take 2 bytes a channel, so a texel is 8 bytes there
    // and 4 in the others.
    const Case cases[] = {{"smaller, drawn", Format::RGBA8, 1, 2, 1},
                          {"larger, drawn", Format::RGBA8, 1, 12, 6},
                          {"smaller, integer", Format::RGBA16UI, 2, 2, 1},
                          {"larger, integer", Format::RGBA16UI, 2, 12, 6}};
    // The expected value of a source texel, computed and not stored. Red is 16x + y + 1, which
    // names the texel uniquely as y stays below 16, and its largest value, 16 * 11 + 5 + 1 = 182,
    // still fits a byte.
    const auto channel = [](std::uint32_t x, std::uint32_t y, std::uint32_t c) -> std::uint32_t {
        const std::uint32_t values[] = {16 * x + y + 1, x, y, 200};
        return values[c];
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t texel = 4 * c.bytesPerChannel;
        // The zeros matter for the 16-bit channels: the loop sets just their low byte, and the
        // high byte has to be zero for the channel to have the computed value.
        std::vector<std::uint8_t> texels(c.sourceWidth * c.sourceHeight * texel, 0);
        for (std::uint32_t y = 0; y < c.sourceHeight; ++y)
            for (std::uint32_t x = 0; x < c.sourceWidth; ++x)
                for (std::uint32_t k = 0; k < 4; ++k)
                    texels[(y * c.sourceWidth + x) * texel + k * c.bytesPerChannel] =
                        static_cast<std::uint8_t>(channel(x, y, k));
        TextureCreationDescriptor g;
        g.width = c.sourceWidth;
        g.height = c.sourceHeight;
        g.format = c.format;
        g.data = texels.data();
        std::unique_ptr<BV::Graphics::INativeTexture> source(GLTexture::create(g));
        const auto* gl = dynamic_cast<const GLTexture*>(source.get());
        ASSERT_NE(gl, nullptr);
        // Nearest sampling makes a drawn copy return one source texel unchanged; linear filtering
        // would mix neighbours, and the exact comparison below would fail. The parameters are
        // stored in the source texture, so they hold after it is unbound.
        glBindTexture(GL_TEXTURE_2D, gl->getTextureID());
        for (GLenum parameter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
            glTexParameteri(GL_TEXTURE_2D, parameter, GL_NEAREST);
        for (GLenum parameter : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
            glTexParameteri(GL_TEXTURE_2D, parameter, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        std::unique_ptr<MtlGLTexture> both(
            MtlGLTexture::create(W, H, c.format, BV::Graphics::INativeTexture::MipmapMode::None, 0));
        ASSERT_TRUE(both->updateFromGLSource(*source, glm::mat3(1.0f)));
        std::vector<std::uint8_t> metal(W * H * texel);
        both->getTexture()->getBytes(metal.data(), W * texel, {{0, 0, 0}, {W, H, 1}}, 0);
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x) {
                // The centre of the target texel, scaled to the source and cut to a whole number.
                // From 12 columns to 4, x = 0 gives 0.5 * 12 / 4 = 1.5, column 1, and x = 3 gives
                // 10.5, column 10. From 2 columns, x = 1 gives 0.75, column 0, and x = 2 gives
                // 1.25, column 1.
                const auto sx = static_cast<std::uint32_t>((x + 0.5) * c.sourceWidth / W);
                const auto sy = static_cast<std::uint32_t>((y + 0.5) * c.sourceHeight / H);
                for (std::uint32_t k = 0; k < 4; ++k)
                    EXPECT_EQ(metal[(y * W + x) * texel + k * c.bytesPerChannel], channel(sx, sy, k))
                        << x << "," << y << " channel " << k;
            }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Follows one surface through successive steps that build on each other: the frame loaded into it
// appears in Metal, Metal's texels go back into it, a second texture takes them from it, and a GL
// source then replaces them. A separate two-plane buffer comes at the end.
TEST_P(MtlGLTextureTest, PixelBufferSurfacesReachMetalAndMetalsDrawingReachesTheBuffer) {
    // A BGRA frame in a pixel buffer, as video frames arrive; one plane of a two-plane
    // buffer, as the chroma of a camera frame does.
    auto surface = std::make_shared<BV::PixelBufferTexture>(4, 2, BV::ColorSpace::RGBA);
    std::vector<std::uint8_t> bgra(4 * 2 * 4);
    for (std::size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : 9 * i + 2);
    BV::ImageObjC image;
    // The image borrows the bytes of `bgra`, 16 to a row, and its deallocator does nothing, so the
    // vector has to outlive the image.
    image.initialize(4, 2, BV::ColorSpace::BGRA, bgra.data(), 16,
                     BV::ImageBase::Deallocator(&BV::ImageBase::doNothingDeallocator), nullptr, 0, false);
    surface->loadImage(&image);
    // Creating the texture over a surface already converts the surface's current frame; the bytes
    // are read below without an update call.
    std::unique_ptr<MtlGLTexture> both(MtlGLTexture::create(surface, Format::RGBA8));
    EXPECT_EQ(both->getSurface(), surface);
    EXPECT_EQ(both->getWidth(), 4u);
    EXPECT_EQ(both->sharing(), GetParam());

    // The surface converted into the Metal side: RGBA order there.
    std::vector<std::uint8_t> metal(bgra.size());
    both->getTexture()->getBytes(metal.data(), 16, {{0, 0, 0}, {4, 2, 1}}, 0);
    // Red and blue change places between the two orders: byte 0 in Metal is byte 2 in the buffer.
    // Eight texels are 4 columns by 2 rows.
    for (std::size_t p = 0; p < 8; ++p) {
        EXPECT_EQ(metal[4 * p + 0], bgra[4 * p + 2]) << p;
        EXPECT_EQ(metal[4 * p + 1], bgra[4 * p + 1]) << p;
        EXPECT_EQ(metal[4 * p + 2], bgra[4 * p + 0]) << p;
    }

    // Metal's drawing, handed back, is in the buffer (BGRA) after a lock.
    std::vector<std::uint8_t> drawn(bgra.size());
    // Falls from 200 to 45 over the 32 bytes without wrapping, and alpha varies as well.
    for (std::size_t i = 0; i < drawn.size(); ++i)
        drawn[i] = static_cast<std::uint8_t>(200 - 5 * i);
    both->getTexture()->replaceRegion({{0, 0, 0}, {4, 2, 1}}, 0, 0, drawn.data(), 16, 0);
    // Needed in both ways of sharing: even when Metal and GL use one allocation, the surface is
    // separate storage in BGRA order and has to be filled from it.
    both->syncToGL(nullptr);
    std::vector<std::uint8_t> read(bgra.size());
    // Reads from the pixel buffer itself, not from a texture, so it shows that the drawing has
    // arrived in the memory that others read.
    surface->readData(read.data(), 16);
    for (std::size_t p = 0; p < 8; ++p) {
        EXPECT_EQ(read[4 * p + 2], drawn[4 * p + 0]) << p;
        EXPECT_EQ(read[4 * p + 0], drawn[4 * p + 2]) << p;
    }

    // A rectangle source is taken by the hand-over too.
    std::unique_ptr<MtlGLTexture> copy(
        MtlGLTexture::create(4, 2, Format::RGBA8, BV::Graphics::INativeTexture::MipmapMode::None, 0));
    // A GL view of the same surface. It holds `drawn` because of the syncToGL above, and that is
    // what the copy is compared with, alpha included.
    std::unique_ptr<BV::Graphics::INativeTexture> view(GLTexture::create(surface, Format::RGBA8));
    ASSERT_TRUE(copy->updateFromGLSource(*view, glm::mat3(1.0f)));
    copy->getTexture()->getBytes(metal.data(), 16, {{0, 0, 0}, {4, 2, 1}}, 0);
    EXPECT_EQ(metal, drawn);

    // An OpenGL source lands in the surface, and its conversion in the Metal side.
    std::vector<std::uint8_t> rgba(bgra.size());
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : 6 * i + 1);
    TextureCreationDescriptor g;
    g.width = 4;
    g.height = 2;
    g.data = rgba.data();
    std::unique_ptr<BV::Graphics::INativeTexture> source(GLTexture::create(g));
    // Now `both` is the destination. Its Metal side is checked first and then the surface, since
    // one call has to bring both up to date.
    ASSERT_TRUE(both->updateFromGLSource(*source, glm::mat3(1.0f)));
    both->getTexture()->getBytes(metal.data(), 16, {{0, 0, 0}, {4, 2, 1}}, 0);
    EXPECT_EQ(metal, rgba);
    surface->readData(read.data(), 16);
    for (std::size_t p = 0; p < 8; ++p) {
        EXPECT_EQ(read[4 * p + 2], rgba[4 * p + 0]) << p;
        EXPECT_EQ(read[4 * p + 0], rgba[4 * p + 2]) << p;
    }

    CVPixelBufferRef buffer = nullptr;
    // The second plane of a 4:2:0 picture has half the width and height, so 8 by 6 gives 4 by 3
    // texels of two bytes, 8 bytes a row.
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 8, 6, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, nullptr, &buffer),
              kCVReturnSuccess);
    // The base addresses may be used by the CPU only between lock and unlock, so the pointer and
    // the writes stay inside the pair.
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* chroma = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 1));
    // Core Video may pad the rows of a plane, so the next row is found by this distance and not by
    // the 8 bytes in use.
    const std::size_t chromaRow = CVPixelBufferGetBytesPerRowOfPlane(buffer, 1);
    for (std::size_t y = 0; y < 3; ++y)
        for (std::size_t x = 0; x < 8; ++x)
            chroma[y * chromaRow + x] = static_cast<std::uint8_t>(16 * y + x);
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    // The last argument selects the plane: 1 is the chroma, and RG8 matches its two bytes a texel.
    std::unique_ptr<MtlGLTexture> plane(MtlGLTexture::create(buffer, Format::RG8, 1));
    CVPixelBufferRelease(buffer);  // the surface keeps it
    EXPECT_EQ(plane->getWidth(), 4u);
    EXPECT_EQ(plane->getHeight(), 3u);
    std::vector<std::uint8_t> uv(4 * 3 * 2);
    plane->getTexture()->getBytes(uv.data(), 8, {{0, 0, 0}, {4, 3, 1}}, 0);
    EXPECT_EQ(uv[0], 0);
    EXPECT_EQ(uv[7], 7);
    // Row 2, byte 5 was written as 16 * 2 + 5 = 37. It would be wrong if the padding of the rows
    // were taken for texels; the reading here is tight, 8 bytes a row.
    EXPECT_EQ(uv[2 * 8 + 5], 37);
}

// Engine textures over pixel buffers are wrapped for both interfaces; other engine
// textures, and formats the two cannot share, get the OpenGL wrapper.
TEST_F(MtlRendererTest, TheResolverHandsPixelBufferTexturesToBothApis) {
    auto surface = std::make_shared<BV::PixelBufferTexture>(4, 2, BV::ColorSpace::RGBA);
    // Same call as for the other textures below; the resolver decides by the kind of engine
    // texture and by the format it is given.
    std::unique_ptr<BV::Graphics::INativeTexture> wrapped(MtlResolver().createPlatformTexture(surface, Format::RGBA8));
    auto* both = dynamic_cast<MtlGLTexture*>(wrapped.get());
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->getSurface(), surface);
    EXPECT_NE(both->getTexture(), nullptr);

    // An engine texture with no pixel buffer behind it, so there is no surface to share and the
    // result is a GLTexture.
    auto plain =
        std::make_shared<BV::TextureOpenGL>(4, 2, 0u, BV::ColorSpace::RGBA, BV::OpenGL::TextureDataType::UnsignedByte);
    std::unique_ptr<BV::Graphics::INativeTexture> gl(MtlResolver().createPlatformTexture(plain, Format::RGBA8));
    EXPECT_EQ(dynamic_cast<MtlGLTexture*>(gl.get()), nullptr);
    EXPECT_NE(dynamic_cast<GLTexture*>(gl.get()), nullptr);
    // The surface that was shared above with RGBA8 is not shared as depth, so the format alone
    // changes the outcome.
    std::unique_ptr<BV::Graphics::INativeTexture> depth(
        MtlResolver().createPlatformTexture(surface, Format::Depth24Stencil8));
    EXPECT_EQ(dynamic_cast<MtlGLTexture*>(depth.get()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sharing, MtlGLTextureTest,
                         ::testing::Values(MtlGLTexture::Sharing::SharedMemory,
                                           MtlGLTexture::Sharing::SynchronisedCopy),
                         [](const auto& info) {
                             // Supplies the last part of the test's name, so that a failure reads
                             // MtlGLTextureTest.EveryColourFormatCrossesBothWays/SharedMemory
                             // instead of ending in a number.
                             return info.param == MtlGLTexture::Sharing::SharedMemory ? "SharedMemory"
                                                                                      : "SynchronisedCopy";
                         });

// Takes one source through the service's ways out: a read that returns the image, a copy into
// another texture and reads that deliver later. Refused arguments are tried in between, and
// turnOff ends the service.
TEST_F(MtlRendererTest, TheGraphicsServiceCopiesAndReadsBackThroughTheRenderer) {
    auto scene = Testing::makeScene();
    MtlGraphics graphics(scene.get());
    std::vector<std::uint8_t> texels(4 * 2 * 4);
    for (std::size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<std::uint8_t>(5 * i);
    auto source = texture(Format::RGBA8, 4, 2, texels.data());
    // Returns the finished image directly; the caller opens no scope and collects nothing from the
    // renderer.
    auto image = graphics.read(*source, 4, 2, glm::mat3(1.0f), false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bytesPerRow, 16u);
    EXPECT_EQ(std::memcmp(image->data, texels.data(), texels.size()), 0);

    // A destination made without the render-target hint is rebuilt as one before the copy.
    auto destination = texture(Format::RGBA8, 4, 2, nullptr);
    graphics.copyNativeTexture(*source, destination, 0, 0, 4, 2, glm::mat3(1.0f), {0, 0}, {1, 1});
    // Asked through the handle after the copy, so it sees the rebuilt texture with the hint that
    // `destination` was created without.
    EXPECT_TRUE(dynamic_cast<MtlTexture*>(destination.get())->getHints() & TextureCreationHints::RenderTarget);
    // The three rectangles start left of the texture, end at 1 + 4 = 5 in a width of 4, and have
    // no width. An empty rectangle is thus refused like one that sticks out.
    for (const glm::ivec4& outside : {glm::ivec4(-1, 0, 4, 2), glm::ivec4(1, 0, 4, 2), glm::ivec4(0, 0, 0, 2)})
        EXPECT_EQ(BV_THROWN_MESSAGE(graphics.copyNativeTexture(*source, destination, outside.x, outside.y, outside.z,
                                                               outside.w, glm::mat3(1.0f), {0, 0}, {1, 1})),
                  "copyTexture: the rectangle lies outside the destination");
    EXPECT_EQ(BV_THROWN_MESSAGE(graphics.read(*source, -4, 2, glm::mat3(1.0f), false)),
              "A read-back needs a positive size");
    // Comes after the refused copies, so it also shows that they left the texels of the good copy
    // alone.
    auto copied = readBack(destination);
    ASSERT_TRUE(copied);
    EXPECT_EQ(std::memcmp(copied->data, texels.data(), texels.size()), 0);

    // Counts the callbacks that got an image 4 wide; a null image adds nothing. The callbacks hold
    // it by reference, so they have to run before this function ends.
    int delivered = 0;
    for (int i = 0; i < 2; ++i)
        graphics.readAsync(*source, 4, 2, glm::mat3(1.0f), false,
                           [&](std::shared_ptr<BV::ImageObjC> read) { delivered += read && read->width == 4; });
    // Both reads are still waiting, so readAsync has not called back on the spot.
    EXPECT_EQ(graphics.getPendingReads(), 2);
    // Finishes the pending reads before it returns: both images are there on the next line, and
    // nothing is dropped.
    graphics.turnOff();
    EXPECT_EQ(delivered, 2);
    EXPECT_EQ(BV_THROWN_MESSAGE(
                  graphics.readAsync(*source, 4, 2, glm::mat3(1.0f), false, [](std::shared_ptr<BV::ImageObjC>) {})),
              "[MtlGraphics::readAsync] calling readAsync after turnOff.");
}

// A scene's graphics service is made with the scene, of the back end current then: it stays
// that back end's when the scene is asked for it with no set current (the framework's
// OpenGL set is the fallback of such a moment).
TEST_F(MtlRendererTest, ASceneKeepsTheGraphicsServiceOfTheBackEndCurrentWhenItWasMade) {
    // Made while the fixture's session has the Metal set current, and that moment decides the kind
    // of the service.
    auto scene = Testing::makeScene();
    // Ends the session but keeps the resources, so no set is current while the set the scene was
    // made under still exists.
    session.reset();
    ASSERT_EQ(Infrastructure::SharedResources::currentOrNull(), nullptr);
    EXPECT_NE(dynamic_cast<MtlGraphics*>(scene->getGraphics()), nullptr);
    // Makes the set current again before the scene, a local, is destroyed and before TearDown
    // runs.
    session = std::make_unique<Infrastructure::SharedResources::Session>(*resources);
    // Asking twice gives the same object, so the service is kept by the scene and not made for
    // each request.
    EXPECT_EQ(scene->getGraphics(), scene->getGraphics());
}

}  // namespace

namespace {

// Intel devices clear mipmap levels other than 0 with a draw of the clear-screen pass too;
// level 0, other load actions and other devices clear by the load action alone.
TEST_F(MtlRendererTest, IntelDevicesClearMipmapLevelsAboveZeroByADraw) {
    // The vendor's name counts at the start or further on, and in capitals as well as mixed case.
    const std::pair<const char*, bool> names[] = {{"Intel(R) UHD Graphics 630", true},
                                                  {"Mesa INTEL(R) Xe Graphics", true},
                                                  {"llvmpipe (LLVM 15.0.6, 256 bits)", false},
                                                  {"AMD Radeon Pro 5500M", false}};
    for (const auto& [name, intel] : names)
        EXPECT_EQ(MtlRenderer::isIntelDeviceName(name), intel) << name;

    TextureCreationDescriptor d;
    d.width = 8;
    d.height = 4;
    d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Mipmapped;
    d.hints = TextureCreationHints::RenderTarget;
    auto target = std::shared_ptr<BV::Graphics::INativeTexture>(MtlTexture::create(d));
    struct Case {
        bool byDraw;
        std::uint32_t level;
        LoadAction load;
        std::uint32_t draws;
    };
    // A draw needs all three conditions: the setting, a level above 0 and a clear. Each of the
    // other cases takes one of them away.
    const Case cases[] = {{true, 1, LoadAction::Clear, 1},
                          {true, 0, LoadAction::Clear, 0},
                          {true, 1, LoadAction::Load, 0},
                          {false, 1, LoadAction::Clear, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.byDraw << " level " << c.level << " load " << static_cast<int>(c.load));
        // Forces the behaviour instead of relying on the device's name, so both ways are tested on
        // whatever device is present. The renderer belongs to this test's fixture, so the setting
        // does not need restoring.
        renderer->setClearsMipmapLevelsByDraw(c.byDraw);
        // Every encoded draw is listed for its scope's completion.
        renderer->beginRenderScope();
        // Taken after the scope has opened and compared right after the target has begun, so the
        // difference counts what beginRenderTarget itself encoded.
        const std::size_t before = renderer->getCommandBufferStates().listeners.size();
        RenderTargetDescriptor t;
        t.colorAttachments[0] = {target, c.level};
        t.colorAttachmentCount = 1;
        t.colorLoadAction = c.load;
        t.clearColors[0] = glm::vec4(0.0f, 1.0f, 0.0f, 1.0f);
        t.clearColorCount = 1;
        t.depthLoadAction = LoadAction::DontCare;
        renderer->beginRenderTarget(t);
        EXPECT_EQ(renderer->getCommandBufferStates().listeners.size() - before, c.draws);
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        renderer->endRenderScope(MtlRenderer::CommandBufferWaitType::Completed);
        // With Load the texture's earlier contents are kept, and the clear colour is not to be
        // expected.
        if (c.load != LoadAction::Clear)
            continue;
        // Level 1 of 8 by 4 is 4 by 2. Whether it was cleared by the draw or by the load action,
        // each texel must be the same opaque green.
        const std::uint32_t w = 8 >> c.level, h = 4 >> c.level;
        std::vector<std::uint8_t> bytes(w * h * 4);
        dynamic_cast<IMtlTexture&>(*target).getTexture()->getBytes(bytes.data(), w * 4, {{0, 0, 0}, {w, h, 1}},
                                                                   c.level);
        for (std::size_t i = 0; i < bytes.size(); i += 4)
            EXPECT_EQ((std::vector<int>{bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]}),
                      (std::vector<int>{0, 255, 0, 255}))
                << "texel " << i / 4;
    }
}

// A scope that a render target opened ends with it, also when the scope is ended while the
// target is still open (as the renderer's destructor does after a draw threw).
TEST_F(MtlRendererTest, EndingTheScopeOfAnOpenTargetEndsBoth) {
    auto target = texture(Format::RGBA8, 4, 2, nullptr, TextureCreationHints::RenderTarget);
    RenderTargetDescriptor t;
    t.colorAttachments[0] = {target, 0};
    t.colorAttachmentCount = 1;
    t.colorLoadAction = LoadAction::Clear;
    t.clearColors[0] = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
    t.clearColorCount = 1;
    // No scope was begun, so the target opens one itself, and endRenderTarget would normally close
    // it.
    renderer->beginRenderTarget(t);
    ASSERT_TRUE(renderer->isScopeOpen());
    // Has to end the open target before it can submit; endRenderTarget is deliberately not called
    // in this test.
    renderer->endRenderScope(MtlRenderer::CommandBufferWaitType::Completed);
    EXPECT_FALSE(renderer->isScopeOpen());
    EXPECT_TRUE(readBack(target)) << "the next scope runs";
}

// The current target stays the one last begun after it ends; a target whose begin failed
// still closes the scope it opened when it ends.
TEST_F(MtlRendererTest, EndingATargetKeepsItCurrentAndClosesTheScopeItOpened) {
    auto target = texture(Format::RGBA8, 4, 2, nullptr, TextureCreationHints::RenderTarget);
    RenderTargetDescriptor t;
    t.colorAttachments[0] = {target, 0};
    t.colorAttachmentCount = 1;
    renderer->beginRenderTarget(t);
    EXPECT_EQ(renderer->getCurrentRenderTarget().colorAttachmentCount, 1u);
    // Closes the scope as well, because beginRenderTarget had opened it. The descriptor is still
    // kept, and with it a handle to its texture.
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    EXPECT_EQ(renderer->getCurrentRenderTarget().colorAttachmentCount, 1u);
    EXPECT_EQ(renderer->getCurrentRenderTarget().colorAttachments[0].texture, target);
    EXPECT_FALSE(renderer->isScopeOpen());

    // An OpenGL texture is no Metal attachment: the begin fails once the scope is open.
    TextureCreationDescriptor d;
    d.width = 4;
    d.height = 2;
    d.hints = TextureCreationHints::RenderTarget;
    RenderTargetDescriptor refused;
    // A genuine render target, but made by the GL back end, so its kind is what the Metal renderer
    // refuses.
    refused.colorAttachments[0] = {std::shared_ptr<BV::Graphics::INativeTexture>(GLTexture::create(d)), 0};
    refused.colorAttachmentCount = 1;
    EXPECT_EQ(BV_THROWN_MESSAGE(renderer->beginRenderTarget(refused)),
              "Metal renderer: render target texture is not metal texture");
    // Still required after the failed begin: the scope was already open when the exception left,
    // and this call closes it.
    renderer->endRenderTarget(StoreAction::DontCare, StoreAction::DontCare);
    EXPECT_FALSE(renderer->isScopeOpen());
    // The refused descriptor had become the current one before its texture was examined, so it has
    // replaced `target` although no pass was started.
    EXPECT_EQ(renderer->getCurrentRenderTarget().colorAttachments[0].texture, refused.colorAttachments[0].texture);
}

}  // namespace
