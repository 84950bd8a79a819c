/*
 * Owns one OpenGL frame buffer name from construction to destruction and manages the texture on
 * its colour attachment 0. Attaching and status checks act on whatever is bound to GL_FRAMEBUFFER,
 * so bind has to come before them. The last attached name and level are remembered to skip
 * repeated GL calls, and the bound name is recorded in the render context. The multisampled
 * variant that create can hand out refuses texture attachments.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLFramebuffer.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/OpenGL/OpenGLCaps.h"

#include <epoxy/gl.h>

namespace BV::Diorel::Rendering {

namespace {

// Both attachColor overloads ask canAttachTextures before they touch the attachment, so the false
// returned here makes them throw and leaves the frame buffer unchanged.
class GLFrameBufferMultisampleES3Compatible final : public GLFramebuffer {
public:
    using GLFramebuffer::GLFramebuffer;
    bool canAttachTextures() const override { return false; }
    // Drops one colour attachment along with depth and stencil, where the base's version passes a
    // colour count of 0.
    void discard() const override { GLFramebuffer::discard(1, true); }
};

constexpr const char* MSAA_REFUSAL = "no, you cannot do this to msaa fbo";

}  // namespace

GLFramebuffer::GLFramebuffer() { glGenFramebuffers(1, &framebufferID); }

GLFramebuffer::GLFramebuffer(std::uint32_t w, std::uint32_t h) : width(w), height(h) {
    glGenFramebuffers(1, &framebufferID);
}

GLFramebuffer::GLFramebuffer(std::uint32_t w, std::uint32_t h, std::uint32_t s) : samples(s), width(w), height(h) {
    glGenFramebuffers(1, &framebufferID);
}

GLFramebuffer::~GLFramebuffer() { glDeleteFramebuffers(1, &framebufferID); }

GLFramebuffer* GLFramebuffer::create(std::uint32_t s, std::uint32_t w, std::uint32_t h) {
    // Zero samples or a blacklisted device gives a plain frame buffer, so a caller asking for 4
    // samples may get none. The result is a bare new allocation that the caller has to own.
    if (s == 0 || BV::OpenGL::isBlacklistedForMultisampleRender())
        return new GLFramebuffer(w, h);
    return new GLFrameBufferMultisampleES3Compatible(w, h, s);
}

bool GLFramebuffer::isColorTargetFormat(std::uint32_t format) { return format >= 1 && format <= 3; }

void GLFramebuffer::bindThroughCache(GLRenderContext* context, std::uint32_t target, std::uint32_t framebuffer) {
    glBindFramebuffer(target, framebuffer);
    // boundFramebuffer follows the draw binding only; a bind to the read target leaves it as it
    // was.
    if (target != GL_FRAMEBUFFER && target != GL_DRAW_FRAMEBUFFER)
        return;
    // The GL bind above is made whatever the cache holds; the cache only suppresses markers for
    // rebinding the same name.
    if (ProfilingFilter::FramebuffersGPU->isEnabled() &&
        (!context->stateCachingEnabled || context->boundFramebuffer != framebuffer)) {
        const std::string marker = string_format("Framebuffer %d -> %d", static_cast<int>(context->boundFramebuffer),
                                                 static_cast<int>(framebuffer));
        profileMarkerString(true, marker.c_str());
        // A point on the GPU timeline, as the CPU marker is one on the thread's.
        ProfilingEngine::getGlobal().addGPUMarker(true, marker.c_str(), MarkerCommand{}, 0);
    }
    // Stored after the marker is built, since the marker prints the old name beside the new one.
    context->boundFramebuffer = framebuffer;
}

void GLFramebuffer::bind() const { bind(GL_FRAMEBUFFER); }

void GLFramebuffer::bind(std::uint32_t target) const { bindThroughCache(renderContext, target, framebufferID); }

void GLFramebuffer::attach(std::uint32_t textureID, std::uint32_t level) {
    // The same name at the same level costs no GL call. Another level of the same texture does
    // attach again.
    if (textureID == attachedTextureID && level == attachedLevel)
        return;
    attachedTextureID = textureID;
    attachedLevel = level;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textureID, static_cast<GLint>(level));
}

void GLFramebuffer::attachColor(std::shared_ptr<GLTexture> texture, std::uint32_t level) {
    if (texture) {
        if (!isColorTargetFormat(static_cast<std::uint32_t>(texture->getFormat())))
            throw Exception("Texture format is an invalid FBO color target");
        mAssert(texture->getTextureTarget() == GL_TEXTURE_2D, "Caught unexpected texture type.");
        if (!canAttachTextures())
            throw Exception(MSAA_REFUSAL);
        attach(texture->getTextureID(), level);
    } else {
        if (!canAttachTextures())
            throw Exception(MSAA_REFUSAL);
        // Name 0 at level 0 is the detached state, so detaching twice reaches GL once.
        if (attachedTextureID != 0 || attachedLevel != 0)
            attach(0, 0);
    }
    colorTexture = std::move(texture);
}

void GLFramebuffer::attachColor(std::uint32_t textureID, std::uint32_t level) {
    if (!canAttachTextures())
        throw Exception(MSAA_REFUSAL);
    attach(textureID, level);
}

void GLFramebuffer::discard() const { discard(0, true); }

void GLFramebuffer::discard(std::uint32_t colorAttachmentCount, bool depthStencil) const {
    renderContext->discardFramebuffer(colorAttachmentCount, depthStencil);
}

std::uint32_t GLFramebuffer::checkStatus() const {
    // Queries the frame buffer bound to GL_FRAMEBUFFER, which is this one only if bind was called
    // first.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return status;
    const std::string message = string_format("glCheckFramebufferStatus() failed with 0x%x\n", status);
    BV_LOG_ERROR("%s", message.c_str());
    throw Exception(message);
}

}  // namespace BV::Diorel::Rendering
