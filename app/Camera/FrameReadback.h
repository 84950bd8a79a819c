#pragma once
// Reads an engine texture straight from a frame buffer it is attached to: one
// glReadPixels in the format the consumer wants, no redraw and no conversion
// on the CPU. The target image is reused while its size and format stay.
// Runs with the engine's context current (the processing thread).

#include <QImage>
#include <memory>

#include "Src/OpenGL/Textures/FrameBuffer/FrameBuffer.h"

namespace BV {
class TextureBase;
}

namespace VCam {

class FrameReadback {
public:
    // `format` is QImage::Format_RGB888 or QImage::Format_RGBA8888. Rows land
    // top row first, as the texture reader gives them.
    void read(BV::TextureBase& texture, QImage::Format format, QImage& target);

private:
    BV::FrameBuffer::UniquePtr frameBuffer_;
};

}  // namespace VCam
