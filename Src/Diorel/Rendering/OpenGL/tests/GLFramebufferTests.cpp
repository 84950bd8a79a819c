/*
 * Exercises framebuffer objects and render buffers against a live context, comparing what the
 * classes record with what GL reports. Call counters show that an attachment is made only on a
 * change and which storage call a sample count leads to. Attaching and checking status act on the
 * bound framebuffer, so tests bind before doing either. Refused formats, attachments to
 * multisampled framebuffers and failed storage are expected as exceptions.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLFramebuffer.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLRenderBuffer.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "testing/gl/GLCallCounter.h"
#include "Src/Common/Exceptions.h"

#include <memory>

namespace {

using namespace BV::Diorel::Rendering;
using Format = BV::Graphics::INativeTexture::Format;
using BV::Testing::GLBackendTest;

// No texel data is given, so the content is undefined; the tests use these textures only as
// attachments.
std::shared_ptr<GLTexture> texture(Format format, std::uint32_t size = 4) {
    TextureCreationDescriptor d;
    d.width = d.height = size;
    d.format = format;
    return std::shared_ptr<GLTexture>(dynamic_cast<GLTexture*>(GLTexture::create(d)));
}

TEST_F(GLBackendTest, ColourAttachmentsAreMadeOnlyWhenTheyChange) {
    GLFramebuffer framebuffer;
    EXPECT_EQ(framebuffer.getWidth(), 1024u);
    EXPECT_EQ(framebuffer.getHeight(), 1024u);
    framebuffer.bind();
    auto colour = texture(Format::RGBA8);
    BV::Testing::GLCallCounter counter;
    framebuffer.attachColor(nullptr, 0);  // nothing attached: no call
    EXPECT_EQ(counter.counts().framebufferTexture2D, 0u);
    // A repeat with the same texture and second argument is dropped. Changing either one counts as
    // a change, so the sequence 0, 0, 1, 0, null makes four calls in all.
    framebuffer.attachColor(colour, 0);
    framebuffer.attachColor(colour, 0);
    EXPECT_EQ(counter.counts().framebufferTexture2D, 1u);
    framebuffer.attachColor(colour, 1);
    EXPECT_EQ(counter.counts().framebufferTexture2D, 2u);
    framebuffer.attachColor(colour, 0);
    EXPECT_EQ(framebuffer.checkStatus(), static_cast<std::uint32_t>(GL_FRAMEBUFFER_COMPLETE));
    framebuffer.attachColor(nullptr, 0);
    EXPECT_EQ(counter.counts().framebufferTexture2D, 4u);
    // Nothing attached now: incomplete.
    EXPECT_EQ(
        BV_THROWN_MESSAGE(framebuffer.checkStatus()), "glCheckFramebufferStatus() failed with 0x" + [] {
            // The message carries the status in lower-case hex without padding, so 0x8CD7 is
            // expected as 8cd7.
            char text[16];
            std::snprintf(text, sizeof text, "%x", GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT);
            return std::string(text);
        }() + "\n");
}

TEST_F(GLBackendTest, OnlyEightBitColourFormatsAttach) {
    GLFramebuffer framebuffer(4, 4);
    framebuffer.bind();
    // Formats are passed by enumerator value, and the value is printed on failure to tell the
    // loop's rounds apart.
    for (Format format : {Format(1), Format(2), Format(3)})
        EXPECT_NO_THROW(framebuffer.attachColor(texture(format), 0)) << static_cast<int>(format);
    for (Format format : {Format(4), Format(6), Format(8)})
        EXPECT_EQ(BV_THROWN_MESSAGE(framebuffer.attachColor(texture(format), 0)),
                  "Texture format is an invalid FBO color target");
}

TEST_F(GLBackendTest, MultisampledFramebuffersTakeNoTextures) {
    // The first argument is the sample count: 4 makes a multisampled framebuffer and 0 an ordinary
    // one.
    std::unique_ptr<GLFramebuffer> msaa(GLFramebuffer::create(4, 8, 8));
    std::unique_ptr<GLFramebuffer> plain(GLFramebuffer::create(0, 8, 8));
    EXPECT_TRUE(plain->canAttachTextures());
    EXPECT_FALSE(msaa->canAttachTextures());
    msaa->bind();
    EXPECT_EQ(BV_THROWN_MESSAGE(msaa->attachColor(texture(Format::RGBA8), 0)), "no, you cannot do this to msaa fbo");
    // On an ordinary framebuffer null detaches; here even that is refused, as is the overload
    // below that takes a bare texture name.
    EXPECT_EQ(BV_THROWN_MESSAGE(msaa->attachColor(nullptr, 0)), "no, you cannot do this to msaa fbo");
    EXPECT_EQ(BV_THROWN_MESSAGE(msaa->attachColor(1u, 0)), "no, you cannot do this to msaa fbo");
}

TEST_F(GLBackendTest, BindsAreRecordedAsTheCurrentDrawFramebuffer) {
    GLFramebuffer framebuffer;
    // GL keeps separate read and draw bindings. Recording a read bind as the draw one could make a
    // later draw bind look redundant.
    framebuffer.bind(GL_READ_FRAMEBUFFER);
    EXPECT_NE(render->boundFramebuffer, framebuffer.getFramebufferID());
    framebuffer.bind(GL_DRAW_FRAMEBUFFER);
    EXPECT_EQ(render->boundFramebuffer, framebuffer.getFramebufferID());
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<std::uint32_t>(bound), framebuffer.getFramebufferID());
}

TEST_F(GLBackendTest, RenderBuffersAllocateTheirStorage) {
    // samples is the count asked for and glSamples the count GL must report; they differ for 1 and
    // 3, which both end up single-sampled. The last two fields say which storage call is expected.
    struct Case {
        Format format;
        std::uint32_t samples;
        GLint glSamples;
        std::uint32_t singleCalls, multiCalls;
    };
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const Case cases[] = {{Format::RGBA8, 0, 0, 1, 0},
                          {Format::RGBA8, 3, 0, 1, 0},  // not a sample count: single-sampled
                          {Format::RGBA8, 4, 4, 0, 1},
                          {Format::Depth24Stencil8, 1, 0, 1, 0},
                          {Format::Depth24Stencil8, 4, 4, 0, 1}};
    for (const Case& c : cases) {
        // Cases beyond the context's sample limit are passed over, not failed.
        if (c.glSamples > maxSamples)
            continue;
        // A fresh counter for each case keeps the expected counts at 0 or 1.
        BV::Testing::GLCallCounter counter;
        GLRenderBuffer buffer(8, 4, c.format, c.samples);
        EXPECT_EQ(counter.counts().renderbufferStorage, c.singleCalls);
        EXPECT_EQ(counter.counts().renderbufferStorageMultisample, c.multiCalls);
        glBindRenderbuffer(GL_RENDERBUFFER, buffer.getRenderbufferID());
        // Zero is a valid answer for samples, so the variable starts at -1 to show that GL really
        // wrote it.
        GLint samples = -1, width = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        EXPECT_EQ(samples, c.glSamples);
        EXPECT_EQ(width, 8);
    }
    EXPECT_EQ(BV_THROWN_MESSAGE(GLRenderBuffer(4, 4, Format::R8, 0)),
              "Only RGBA and DepthStecil supported for render buffer");
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLBackendTest, RenderBufferStorageErrorsThrowTheGLException) {
    // Relies on the render buffer limit being below four times the texture limit: with 16384 the
    // request is 65536 wide, GL refuses the storage and the constructor throws.
    const GLint tooLarge = resolver->getCaps().maxTextureSize * 4;
    EXPECT_THROW(GLRenderBuffer(static_cast<std::uint32_t>(tooLarge), 4, Format::RGBA8, 0), BV::DiorelOpenGLException);
}

}  // namespace
