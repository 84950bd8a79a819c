#pragma once
// The engine's clock: the frame times of one engine context. The frame loop
// updates the fields from each frame's timestamp and resets them when a lens
// is set.

#include <cstdint>

namespace BV {

class TimeMachine {
public:
    double lastFrameTime = 0.0;                // seconds
    double frameDelta = 0.0;                   // seconds
    std::int64_t backwardJumpCount = 0;        // times the frame time went backwards
    double firstFrameTime = 0.0;               // seconds
    double timeBeforeFirstBackwardJump = 0.0;  // seconds
    bool jumpedBackwardThisFrame = true;
    bool awaitingFirstFrame = true;

    void reset() { *this = TimeMachine(); }

    // The clock of the calling thread's engine context (Src/Common/BrevantCoreContext.h),
    // made on first use and kept by the context.
    static TimeMachine* Instance();

    // Seconds on the steady clock since the first call in the process, with
    // microsecond resolution; the first call returns 0 and values never go back.
    static double _getAbsoluteTime();
};

}  // namespace BV
