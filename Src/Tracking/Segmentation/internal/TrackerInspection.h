#pragma once
// What the tracker keeps between frames and shows nowhere in its output, for its tests.

#include <memory>
#include <string>

#include "Src/Tracking/Segmentation/SegmentationTracker.h"

namespace BV::Tracking::Segmentation {

struct TrackerInspection {
    // A tracker that creates its systems on `pool`.
    static std::unique_ptr<Tracker> withPool(std::shared_ptr<Threading::ThreadPool> pool);
    // The key's system, collected or made and finished; empty while it is made or when unknown.
    static std::shared_ptr<OE::Segmentation::System> system(Tracker& tracker, const std::string& key);
};

}  // namespace BV::Tracking::Segmentation
