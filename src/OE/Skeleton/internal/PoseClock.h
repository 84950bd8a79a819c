#pragma once
// The monotonic clock pose inference spaces its network runs by: the steady
// clock unless the folder's tests hand it one they move by hand.

#include <cstdint>
#include <functional>
#include <utility>

#include "src/OE/Skeleton/PoseZavaVidModelInference.h"

namespace OE::Skeleton {

struct PoseClockAccess {
    // `clock` gives nanoseconds; the next Detect after construction still runs.
    static void use(PoseZavaVidModelInference& inference, std::function<std::int64_t()> clock) {
        inference.clock_ = std::move(clock);
    }
};

}  // namespace OE::Skeleton
