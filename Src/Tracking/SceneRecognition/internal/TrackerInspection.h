#pragma once
// Ways into the tracker that only its tests take.

#include <memory>

#include "Src/Tracking/SceneRecognition/SceneRecognitionTracker.h"

namespace BV::Tracking::SceneRecognition {

struct TrackerInspection {
    // A tracker whose predictions run on `pool`.
    static std::unique_ptr<Tracker> withPool(const TrackingParameters& parameters,
                                             std::shared_ptr<Threading::ThreadPool> pool);
};

}  // namespace BV::Tracking::SceneRecognition
