#pragma once
// A processed frame as an OpenGL texture shared between the application's
// contexts (they all share objects). Its maker passes the wait for the copy's
// fence: every reader takes the name through getTextureId, which makes the
// reader's GPU stream wait until the copy is drawn (the CPU does not block).
// Shared only through std::shared_ptr; the maker's deleter gives the texture back.

#include <QMetaType>
#include <functional>
#include <memory>

namespace VCam {

class OpenGLTexture {
public:
    OpenGLTexture(unsigned textureId, int width, int height, std::function<void()> gpuWait = {})
        : textureId_(textureId), width_(width), height_(height), gpuWait_(std::move(gpuWait)) {}
    OpenGLTexture(const OpenGLTexture&) = delete;
    OpenGLTexture& operator=(const OpenGLTexture&) = delete;

    unsigned getTextureId() const {
        if (gpuWait_)
            gpuWait_();
        return textureId_;
    }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }

private:
    unsigned textureId_;
    int width_;
    int height_;
    std::function<void()> gpuWait_;  // holds the fence; it goes with the texture object
};

}  // namespace VCam

Q_DECLARE_METATYPE(std::shared_ptr<VCam::OpenGLTexture>)
