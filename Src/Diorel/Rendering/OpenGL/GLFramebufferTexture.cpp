/*
 * Presents either a render buffer or a texture as one texture object. Size, format and sample
 * queries go to the render buffer when there is one and to the texture otherwise, so one of the
 * two must be set before they are called. Its content comes from rendering, so both data updates
 * throw.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLFramebufferTexture.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLRenderBuffer.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"

namespace BV::Diorel::Rendering {

GLFramebufferTexture::GLFramebufferTexture(std::shared_ptr<GLRenderBuffer> buffer) : renderBuffer(std::move(buffer)) {}

GLFramebufferTexture::~GLFramebufferTexture() = default;

unsigned GLFramebufferTexture::getWidth() const {
    return renderBuffer ? renderBuffer->getWidth() : texture->getWidth();
}
unsigned GLFramebufferTexture::getHeight() const {
    return renderBuffer ? renderBuffer->getHeight() : texture->getHeight();
}
GLFramebufferTexture::Format GLFramebufferTexture::getFormat() const {
    return renderBuffer ? renderBuffer->getFormat() : texture->getFormat();
}
unsigned GLFramebufferTexture::getSamples() const {
    return renderBuffer ? renderBuffer->getSamples() : texture->getSamples();
}

void GLFramebufferTexture::update(const void*, unsigned) {
    throw Exception("GLFramebufferTexture is not allowed to be updated by data");
}

void GLFramebufferTexture::update(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, const void*, unsigned) {
    throw Exception("GLFramebufferTexture is not allowed to be updated by data");
}

void GLFramebufferTexture::invalidateMipmaps() {
    // A render buffer without a texture has no mipmaps to mark stale, so the call then does
    // nothing.
    if (texture)
        texture->invalidateMipmaps();
}

}  // namespace BV::Diorel::Rendering
