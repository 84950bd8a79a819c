#pragma once
// Reads an engine texture straight from a frame buffer it is attached to: one
// glReadPixels, no redraw. Packed RGB is read as RGBA and its alpha bytes
// dropped on the CPU: drivers read RGB a pixel at a time (llvmpipe: ten times
// an RGBA read), RGBA as a copy, and the bytes are the same. The target image
// and the RGBA rows are reused while the size and format stay. Runs with the
// engine's context current (the processing thread).

#include <QImage>
#include <cstdint>
#include <memory>
#include <vector>

#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"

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
    std::vector<std::uint8_t> rgba_;
};

}  // namespace VCam
