/*
 * Keeps the CPU from running far ahead of the GPU by waiting on OpenGL fences kept in a ring.
 * limit() creates a fence per call and waits for the one stored framesLimit_ calls earlier; a
 * limit of 0 waits for the new fence itself, and a negative limit turns waiting off.
 */
#include "Src/CoreManager/internal/FrameLimiter.h"

#include "Src/Common/Log.h"

#include <algorithm>

namespace BV::OpenGLHelpers {

void FrameLimiter::setFramesLimit(std::int32_t limit) {
    // removeFences() loops up to the old framesLimit_, so it has to run before the new limit is
    // stored.
    removeFences();
    if (limit > MAX_FRAMES) {
        BV_LOG_WARNING("Frame limiter length %d exceeds %d frames; using %d\n", limit, MAX_FRAMES, MAX_FRAMES);
        limit = MAX_FRAMES;
    }
    framesLimit_ = limit;
    // Keeps the index inside the smaller ring: going from 3 to 2 with index 2 gives min(2, 1) = 1.
    currentIndex_ = std::min(currentIndex_, std::max(limit - 1, 0));
}

void FrameLimiter::limit() {
    if (framesLimit_ < 0)
        return;
    FenceSyncObject fresh = FenceSyncObject::create(FenceSyncObject::FlushMode::Flush);
    FenceSyncObject& waitFor = framesLimit_ == 0 ? fresh : fences_[static_cast<std::size_t>(currentIndex_)];
    if (!waitFor.clientWait(WAIT_NANOSECONDS))
        BV_LOG_WARNING("Frame limiter failed to wait - pipeline stalled?");
    waitFor.remove();
    if (framesLimit_ > 0) {
        fences_[static_cast<std::size_t>(currentIndex_)] = fresh;
        currentIndex_ = (currentIndex_ + 1) % framesLimit_;
    }
}

void FrameLimiter::removeFences() {
    for (std::int32_t i = 0; i < std::max(framesLimit_, 0); ++i)
        fences_[static_cast<std::size_t>(i)].remove();
}

std::int32_t FrameLimiter::fencesInUse() const {
    return static_cast<std::int32_t>(
        std::count_if(fences_.begin(), fences_.end(), [](const FenceSyncObject& f) { return f.handle() != nullptr; }));
}

}  // namespace BV::OpenGLHelpers
