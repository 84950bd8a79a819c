#include "Src/Diorel/Rendering/MtlRenderer/MtlGLTexture.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/Logging.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/TextureCreationDescriptor.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "platform/metal/MetalCommands.h"
#include "platform/metal/MetalDevice.h"

#include <epoxy/gl.h>

#include <vector>

namespace BV::Diorel::Rendering {

MtlGLTexture* MtlGLTexture::create(std::uint32_t width, std::uint32_t height, Format format, MipmapMode,
                                   std::uint32_t) {
    return new MtlGLTexture(width, height, format);
}

MtlGLTexture::MtlGLTexture(std::uint32_t w, std::uint32_t h, Format f) : width(w), height(h), format(f) {
    if (format != Format::RGBA8)
        throw Exception("Textures shared with OpenGL are RGBA 8-bit");
    static const bool reported = [] {
        BV_LOG_INFO("[Metal] textures shared with OpenGL: %s\n", sharingMode());
        return true;
    }();
    (void)reported;
    // An engine texture, so that OpenGL consumers of the engine's older layer take it too.
    engineTexture = std::make_shared<TextureOpenGL>(static_cast<int>(w), static_cast<int>(h), 0u, ColorSpace::RGBA,
                                                    OpenGL::TextureDataType::UnsignedByte);
    glTexture = std::shared_ptr<GLTexture>(dynamic_cast<GLTexture*>(GLTexture::create(engineTexture, format)));
    if (!glTexture)
        throw Exception("Cannot make the OpenGL side of a shared texture");
    Mtl::TextureDescriptor m;
    m.pixelFormat = Mtl::PixelFormat::RGBA8Unorm;
    m.width = w;
    m.height = h;
    m.usage = Mtl::TextureUsage::SHADER_READ | Mtl::TextureUsage::RENDER_TARGET;
    metal = MtlContext::current().getMtlDevice()->newTexture(m);
    glGenFramebuffers(1, &readFramebuffer);
}

MtlGLTexture::~MtlGLTexture() {
    if (readFramebuffer)
        glDeleteFramebuffers(1, &readFramebuffer);
}

Mtl::PixelFormat MtlGLTexture::getPixelFormat() const { return Mtl::PixelFormat::RGBA8Unorm; }

bool MtlGLTexture::updateFromGLSource(const Graphics::INativeTexture& source) {
    const auto* gl = dynamic_cast<const GLTexture*>(&source);
    // An engine texture is read through a wrapper over its GL object.
    std::unique_ptr<Graphics::INativeTexture> wrapper;
    if (!gl && source.getEngineTexture()) {
        wrapper.reset(GLTexture::create(source.getEngineTexture(), source.getFormat()));
        gl = dynamic_cast<const GLTexture*>(wrapper.get());
    }
    if (!gl || gl->getTextureTarget() != GL_TEXTURE_2D)
        return false;
    const std::uint32_t w = std::min(width, gl->getWidth()), h = std::min(height, gl->getHeight());
    // Every GL write to the source is finished before its pixels are read: a fence, waited on.
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(-1));
    glDeleteSync(fence);
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->getTextureID(), 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (auto* context = GLRenderContext::getCurrent())
        context->resetStateCache();
    metal->replaceRegion({{0, 0, 0}, {w, h, 1}}, 0, 0, pixels.data(), std::size_t(w) * 4, 0);
    return true;
}

void MtlGLTexture::syncToGL(const std::shared_ptr<Mtl::CommandBuffer>& buffer) {
    if (buffer && buffer->status() != Mtl::CommandBufferStatus::Completed)
        buffer->waitUntilCompleted();
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    metal->getBytes(pixels.data(), std::size_t(width) * 4, {{0, 0, 0}, {width, height, 1}}, 0);
    glTexture->update(0, 0, 0, width, height, 1, pixels.data(), 0);
}

void MtlGLTexture::update(unsigned x, unsigned y, unsigned, unsigned w, unsigned h, unsigned, const void* data,
                          unsigned level) {
    glTexture->update(x, y, 0, w, h, 1, data, level);
    metal->replaceRegion({{x, y, 0}, {w, h, 1}}, level, 0, data, std::size_t(w) * 4, 0);
}

}  // namespace BV::Diorel::Rendering
