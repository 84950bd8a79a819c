/*
 * Implements what GL textures share whatever their storage: reading back, sampler state, mipmaps
 * and export to an image file. Reading is a template: readData brackets the subclass's readData4
 * with lock and unlock, and writeToFile runs it with the texture attached to a temporary
 * framebuffer. The sampler setters bind through the render context's cached state and leave
 * nothing bound, whereas genMipmaps binds directly and then marks that cache as unknown.
 */
#include "Src/OpenGL/Textures/TextureBase.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Performance/PerformanceMonitor.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Image/Formats/ColorSpace.h"

#include <epoxy/gl.h>

namespace BV {

// The pointer to the context current now is kept, not owned, and later binds go through it. Both
// colour spaces start equal; dataColorSpace is the one that sets the row size in getBytesPerRow.
TextureBase::TextureBase(int w, int h, ColorSpace cs)
    : target(GL_TEXTURE_2D),
      width(w),
      height(h),
      colorSpace(cs),
      dataColorSpace(cs),
      renderContext(GLRenderContext::getCurrent()) {}

void TextureBase::readData(void* buffer, std::size_t bytesPerRow) {
    lock();
    try {
        readData4(buffer, bytesPerRow, 0, height);
    } catch (...) {
        // A failed read still unlocks before the error travels on, so each lock has its unlock.
        unlock();
        throw;
    }
    unlock();
}

int TextureBase::getBytesPerRow() const { return bytesPerPixelOfColorSpace(dataColorSpace) * width; }

void TextureBase::resize(const Size<int>&) { throw NotImplementedException(); }

void TextureBase::setWrapMode(unsigned wrapS, unsigned wrapT) {
    renderContext->bindTexture(GL_TEXTURE_2D, getTextureId(), 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrapT));
    renderContext->bindTexture(GL_TEXTURE_2D, 0, 0);
}

void TextureBase::setMinMagFilter(unsigned minFilter, unsigned magFilter) {
    OpenGL::noteTextureFilteringChanged(getTextureId());
    renderContext->bindTexture(GL_TEXTURE_2D, getTextureId(), 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
    renderContext->bindTexture(GL_TEXTURE_2D, 0, 0);
}

void TextureBase::genMipmaps() {
    const unsigned name = getTextureId();
    // Unit 0 is selected explicitly because the bind, the generation and the unbind all act on the
    // active unit.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
    glGenerateMipmap(GL_TEXTURE_2D);
    PerformanceMonitor::instance().onGlTexture2DMipmapsGenerated(name);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The direct bind bypassed the cache: its record of unit 0 is stale.
    if (renderContext && renderContext->activeTextureUnit != GLState::UNKNOWN) {
        renderContext->activeTextureUnit = GLState::UNKNOWN;
        renderContext->boundTextures[0] = GLState::UNKNOWN;
    }
}

void TextureBase::writeToFile(const std::string path) {
    if (requiresClientSync())
        throw Exception("Client sync not supported in Texture::writeToFile");
    ImageObjC image(width, height, ColorSpace::RGBA, false);
    {
        ProfilingMarkerScope flushScope(ProfilingFilter::NativeCPU->isEnabled(), "glFlush");
        flushScope.begin();
        glFlush();
    }
    auto frameBuffer = FrameBuffer::createUniquePtr(width, height, false);
    // GL_FRAMEBUFFER covers the read target too, which readData relies on.
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorBVTexture(this);
    try {
        readData(image.data, static_cast<std::size_t>(image.bytesPerRow));
    } catch (...) {
        // Undone on failure as well, so that neither the attachment nor the binding outlives the
        // call.
        frameBuffer->detachColor(GL_FRAMEBUFFER);
        frameBuffer->unbind(GL_FRAMEBUFFER);
        throw;
    }
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    image.saveToFile(path, CompressionQuality::MaximumQuality);
}

}  // namespace BV
