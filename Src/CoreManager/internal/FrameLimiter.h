#pragma once
// Bounds the frames in flight on the GPU: each frame leaves a fence, and the
// next frame waits (at most one second) for the fence of `framesLimit` frames
// ago. A negative limit switches it off; 0 waits for the frame's own fence.

#include "Src/OpenGL/FenceSyncObject.h"

#include <array>
#include <cstdint>

namespace BV::OpenGLHelpers {

class FrameLimiter {
public:
    static constexpr std::int32_t MAX_FRAMES = 6;
    static constexpr std::uint64_t WAIT_NANOSECONDS = 1'000'000'000ull;

    // Limits above the six fences are bounded to six.
    void setFramesLimit(std::int32_t limit);
    std::int32_t framesLimit() const { return framesLimit_; }
    std::int32_t currentIndex() const { return currentIndex_; }
    // The frame's step: fence, wait, keep.
    void limit();
    // Deletes the fences in use; limit and index stay.
    void removeFences();
    std::int32_t fencesInUse() const;

private:
    std::int32_t framesLimit_ = -1;
    std::int32_t currentIndex_ = 0;
    std::array<FenceSyncObject, MAX_FRAMES> fences_{};
};

}  // namespace BV::OpenGLHelpers
