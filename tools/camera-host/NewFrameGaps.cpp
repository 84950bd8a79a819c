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

double NewFrameGaps::add(const Frame& frame, double at) {
    const std::uint64_t hash = hashOf(frame);
    lastWasNew_ = !any_ || hash != lastHash_;
    if (!lastWasNew_)
        return 0;
    const double gap = any_ ? at - lastNewAt_ : 0;
    if (gap > longest_) {
        longest_ = gap;
        longestEndedAt_ = at;
    }
    any_ = true;
    lastHash_ = hash;
    lastNewAt_ = at;
    ++newFrames_;
    return gap;
}

}  // namespace QuorCameraHost
