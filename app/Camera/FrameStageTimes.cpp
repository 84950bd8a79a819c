#include "app/Camera/FrameStageTimes.h"

#include <epoxy/gl.h>

#include "Src/PlatformSpecific/OpenGLContext.h"

namespace VCam {

namespace {
// Waits for the current context's commands; without a context nothing was issued.
void settle() {
    if (BV::OpenGL::getOpenGLContext())
        glFinish();
}
}  // namespace

void FrameStageTimes::startFrame() {
    if (settling_)
        settle();  // the previous frame's leftovers are not this frame's
    ++frames_;
    last_ = Clock::now();
}

void FrameStageTimes::mark(FrameStage stage) {
    if (settling_)
        settle();
    const Clock::time_point now = Clock::now();
    seconds_[static_cast<std::size_t>(stage)] += std::chrono::duration<double>(now - last_).count();
    last_ = now;
}

double FrameStageTimes::secondsPerFrame(FrameStage stage) const {
    return frames_ ? seconds(stage) / static_cast<double>(frames_) : 0.0;
}

void FrameStageTimes::reset() {
    seconds_ = {};
    frames_ = 0;
}

const char* FrameStageTimes::name(FrameStage stage) {
    switch (stage) {
        case FrameStage::Engine: return "engine";
        case FrameStage::Preview: return "preview";
        case FrameStage::Read: return "read";
        case FrameStage::Output: return "output";
    }
    return "?";
}

}  // namespace VCam
