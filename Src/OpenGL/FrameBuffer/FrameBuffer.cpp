/*
 * Wraps one GL framebuffer name together with its size and the attachments last given to it. A
 * caller binds, attaches colour and depth, draws, may read the pixels back, then unbinds;
 * unbinding also detaches, so attachments must be given again after the next bind. The recorded
 * attachment types steer both detaching and reading back. Every GL call here acts on the current
 * context, and the pool map is likewise looked up through the current engine context.
 */
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Log.h"
#include "Src/OpenGL/Textures/TextureBase.h"

#include <epoxy/gl.h>

namespace BV {

FrameBuffer* FrameBuffer::create(int w, int h, bool useExisting) {
    if (useExisting)
        BV_LOG_WARNING("FrameBuffer useExisting param not supported!");
    auto* frameBuffer = new FrameBuffer();
    frameBuffer->width = w;
    frameBuffer->height = h;
    glGenFramebuffers(1, &frameBuffer->framebuffer);
    // glGenFramebuffers only reserves a name; the first bind makes the object. The second bind
    // leaves framebuffer 0 bound, not whatever the caller had bound before.
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return frameBuffer;
}

FrameBuffer::UniquePtr FrameBuffer::createUniquePtr(Size<int> size, bool useExisting) {
    return UniquePtr(create(size.width, size.height, useExisting));
}

FrameBuffer::UniquePtr FrameBuffer::createUniquePtr(int w, int h, bool useExisting) {
    return UniquePtr(create(w, h, useExisting));
}

void FrameBuffer::remove(FrameBuffer*& frameBuffer) {
    delete frameBuffer;
    frameBuffer = nullptr;
}

// The context that made the name must be current, because the delete acts on the current one.
FrameBuffer::~FrameBuffer() {
    if (framebuffer != 0)
        glDeleteFramebuffers(1, &framebuffer);
    framebuffer = 0;
}

void FrameBuffer::bind(std::uint32_t target) {
    glBindFramebuffer(target, framebuffer);
    glViewport(0, 0, width, height);
}

void FrameBuffer::unbind(std::uint32_t target) {
    // Detaching has to come before binding 0: these calls change whatever is bound to target, and
    // GL rejects attachment changes on the default framebuffer.
    detachColor(target);
    detachDepth(target);
    glBindFramebuffer(target, 0);
}

// The recorded type picks the GL call. Before the first attach it is 0, which matches neither
// branch, so GL is not called.
void FrameBuffer::detachColor(std::uint32_t target) {
    if (colorAttachmentType == GL_TEXTURE_2D)
        glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    else if (colorAttachmentType == GL_RENDERBUFFER)
        glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    colorAttachment = 0;
    // The detached engine texture may be gone before the next read.
    colorTexture = nullptr;
}

void FrameBuffer::detachDepth(std::uint32_t target) {
    if (depthAttachmentType == GL_TEXTURE_2D)
        glFramebufferTexture2D(target, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    else if (depthAttachmentType == GL_RENDERBUFFER)
        glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    depthAttachment = 0;
}

void FrameBuffer::attachColorBuffer(std::uint32_t renderbuffer) {
    colorAttachment = renderbuffer;
    colorAttachmentType = GL_RENDERBUFFER;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
}

void FrameBuffer::attachColorTexture(std::uint32_t texture) {
    colorAttachment = texture;
    colorAttachmentType = GL_TEXTURE_2D;
    colorIsEngineTexture = false;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

void FrameBuffer::attachColorBVTexture(TextureBase* texture) {
    colorTexture = texture;
    colorAttachmentType = GL_TEXTURE_2D;
    colorIsEngineTexture = true;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getId(), 0);
}

void FrameBuffer::attachDepthBuffer(std::uint32_t renderbuffer) {
    depthAttachment = renderbuffer;
    depthAttachmentType = GL_RENDERBUFFER;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
}

void FrameBuffer::attachDepthTexture(std::uint32_t texture) {
    depthAttachment = texture;
    depthAttachmentType = GL_TEXTURE_2D;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
}

void FrameBuffer::readFrameData(void* out) {
    // detachColor nulls the pointer, so a read after it falls through to glReadPixels.
    if (colorAttachmentType == GL_TEXTURE_2D && colorIsEngineTexture && colorTexture) {
        colorTexture->readData(out);
        return;
    }
    // Reads from the framebuffer bound for reading. RGBA rows are multiples of four bytes, so the
    // default pack alignment adds no padding: 3 by 2 pixels fill 3 * 4 * 2 = 24 bytes.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

FboPools* FboPoolFactory::getInstance() {
    BrevantCoreContext* context = BrevantCoreContext::getContext(false);
    if (!context)
        return nullptr;
    // A reference into the context, so the map made below is stored there and later calls return
    // the same one. The caller only borrows the pointer.
    auto& slot = context->fboPoolsSlot();
    if (!slot)
        slot = std::make_shared<FboPools>();
    return slot.get();
}

FrameBuffer* FboTypeFactory::getInstance(int w, int h) { return FrameBuffer::create(w, h, false); }

}  // namespace BV
