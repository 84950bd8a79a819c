#pragma once
// Ways into the tracker that only its tests take.

#include <memory>

#include "Src/Tracking/Skeleton/SkeletonTracker.h"

namespace BV::Tracking::Skeleton {

struct TrackerInspection {
    // A tracker whose asynchronous detections run on `pool`.
    static std::unique_ptr<Tracker> withPool(const TrackingParameters& parameters,
                                             std::shared_ptr<Threading::ThreadPool> pool);
};

}  // namespace BV::Tracking::Skeleton
