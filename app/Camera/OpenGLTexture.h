#pragma once
// A processed frame as an OpenGL texture shared between contexts. Its maker
// frees the GL texture when the last reference goes.

#include <QMetaType>
#include <memory>

namespace VCam {

class OpenGLTexture {
public:
    OpenGLTexture(unsigned textureId, int width, int height) : textureId_(textureId), width_(width), height_(height) {}

    unsigned getTextureId() const { return textureId_; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }

private:
    unsigned textureId_;
    int width_;
    int height_;
};

}  // namespace VCam

Q_DECLARE_METATYPE(std::shared_ptr<VCam::OpenGLTexture>)
