/*
 * Attaches the texture to a frame buffer made on the first read and kept, then reads its pixels
 * either straight into the image or, for packed RGB, through the RGBA rows.
 */
#include "app/Camera/FrameReadback.h"

#include <epoxy/gl.h>

#include "Src/OpenGL/Textures/TextureBase.h"
#include "app/Foundation/ImageConversionUtils.h"

namespace VCam {

void FrameReadback::read(BV::TextureBase& texture, QImage::Format format, QImage& target) {
    const int width = texture.getWidth(), height = texture.getHeight();
    // An image that still shares its pixels with another holder is replaced too: bits() would
    // first deep-copy the old pixels, only for them to be overwritten.
    if (target.width() != width || target.height() != height || target.format() != format || !target.isDetached())
        target = QImage(width, height, format);
    if (!frameBuffer_)
        frameBuffer_ = BV::FrameBuffer::createUniquePtr(width, height, false);
    frameBuffer_->bind(GL_FRAMEBUFFER);
    frameBuffer_->attachColorTexture(texture.getTextureId());
    // RGBA rows are whole words; QImage rows are padded to 4 bytes, GL's default pack alignment.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (format == QImage::Format_RGB888) {
        const std::size_t rowBytes = std::size_t(width) * 4;
        rgba_.resize(rowBytes * std::size_t(height));
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
        // Rows without padding convert in one run. At width 20 a row is 60 bytes and qualifies; at
        // width 18 its 54 bytes are padded to 56, so rows go singly.
        if (target.bytesPerLine() == qsizetype(width) * 3) {
            ImageConversionUtils::convertRGBAToRGB(rgba_.data(), width * height, target.bits());
        } else {
            for (int y = 0; y < height; ++y)
                ImageConversionUtils::convertRGBAToRGB(rgba_.data() + rowBytes * std::size_t(y), width,
                                                       target.scanLine(y));
        }
    } else {
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, target.bits());
    }
    frameBuffer_->unbind(GL_FRAMEBUFFER);
}

}  // namespace VCam
