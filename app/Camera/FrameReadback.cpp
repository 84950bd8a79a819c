#include "app/Camera/FrameReadback.h"

#include <epoxy/gl.h>

#include "Src/OpenGL/Textures/TextureBase.h"

namespace VCam {

void FrameReadback::read(BV::TextureBase& texture, QImage::Format format, QImage& target) {
    const int width = texture.getWidth(), height = texture.getHeight();
    if (target.width() != width || target.height() != height || target.format() != format || !target.isDetached())
        target = QImage(width, height, format);
    if (!frameBuffer_)
        frameBuffer_ = BV::FrameBuffer::createUniquePtr(width, height, false);
    frameBuffer_->bind(GL_FRAMEBUFFER);
    frameBuffer_->attachColorTexture(texture.getTextureId());
    // QImage rows are padded to 4 bytes, GL's default pack alignment.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, format == QImage::Format_RGB888 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE,
                 target.bits());
    frameBuffer_->unbind(GL_FRAMEBUFFER);
}

}  // namespace VCam
