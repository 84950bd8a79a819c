#pragma once
// The longest gap between new pictures the camera host takes: a frame whose
// bytes are those of the frame before is a repeat (the relay sends the last
// picture again while no new one is ready), so the picture stood still from
// the last new frame to the next one.

#include <cstddef>
#include <cstdint>

#include "tools/camera-host/CameraHost.h"

namespace QuorCameraHost {

class NewFrameGaps {
public:
    // `at`: when the host took the frame, in seconds on any steady clock. Returns the gap a new
    // picture ends (the time since the new picture before it), 0 for a repeat or the first.
    double add(const Frame& frame, double at);
    // The longest gap so far in seconds (0 before a second new frame), and when it ended.
    double longest() const { return longest_; }
    double longestEndedAt() const { return longestEndedAt_; }
    long newFrames() const { return newFrames_; }
    // Whether the frame added last was a new picture.
    bool lastWasNew() const { return lastWasNew_; }

private:
    std::uint64_t lastHash_ = 0;
    bool any_ = false;
    double lastNewAt_ = 0;
    double longest_ = 0;
    double longestEndedAt_ = 0;
    long newFrames_ = 0;
    bool lastWasNew_ = false;
};

}  // namespace QuorCameraHost
