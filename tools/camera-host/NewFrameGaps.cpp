#include "tools/camera-host/NewFrameGaps.h"

namespace QuorCameraHost {

namespace {
// FNV-1a over the whole picture: a repeat has exactly the bytes of the frame before.
std::uint64_t hashOf(const Frame& frame) {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint8_t byte : frame.rgb)
        hash = (hash ^ byte) * 1099511628211ull;
    return hash ^ (std::uint64_t(frame.width) << 32) ^ frame.height;
}
}  // namespace

void NewFrameGaps::add(const Frame& frame, double at) {
    const std::uint64_t hash = hashOf(frame);
    if (any_ && hash == lastHash_)
        return;
    if (any_ && at - lastNewAt_ > longest_) {
        longest_ = at - lastNewAt_;
        longestEndedAt_ = at;
    }
    any_ = true;
    lastHash_ = hash;
    lastNewAt_ = at;
    ++newFrames_;
}

}  // namespace QuorCameraHost
