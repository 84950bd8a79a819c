#pragma once
// Extra update-and-render passes a lens asks for inside one camera frame; the scene host
// runs them with the same camera input.

#include <algorithm>
#include <cstdint>

namespace BV::Diorel::Infrastructure {

namespace InternalFrames {
constexpr int32_t MAX_FRAMES = 128;
}

class InternalFramesSystem final {
public:
    // Ignored while passes are pending; otherwise n clamped to 0..128.
    void setInternalFramesToRun(int32_t frames) {
        if (framesToRun_ != 0)
            return;
        framesToRun_ = std::clamp(frames, 0, InternalFrames::MAX_FRAMES);
    }
    int32_t getInternalFramesToRun() const { return framesToRun_; }
    bool isInternalPass() const { return internalPass_; }

    // The host's side, around each pass.
    void beginPass() { internalPass_ = framesToRun_ > 0; }
    void endPass() {
        if (internalPass_)
            --framesToRun_;
    }

private:
    bool internalPass_ = false;
    int32_t framesToRun_ = 0;
};

}  // namespace BV::Diorel::Infrastructure
