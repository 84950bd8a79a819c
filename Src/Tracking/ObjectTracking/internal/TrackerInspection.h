#pragma once
// What the tracker keeps between frames and shows nowhere in its output, for its tests.

#include <memory>
#include <vector>

#include <opencv2/core/types.hpp>

#include "Src/Tracking/ObjectTracking/ObjectTrackingTracker.h"

namespace OE::ObjectTracker2D {
class System;
}

namespace BV::Tracking::ObjectTracking {

struct TrackerInspection {
    // The keys whose system is collected (also those that gave none) or still building.
    static std::vector<SystemKey> keys(const Tracker& tracker);
    // The key's build is posted and not yet collected.
    static bool building(const Tracker& tracker, const SystemKey& key);
    // The key's collected system; empty while it builds, when it gave none, or when unknown.
    static std::shared_ptr<OE::ObjectTracker2D::System> system(const Tracker& tracker, const SystemKey& key);
    // The size of the last frame prepared for the systems.
    static cv::Size lastFrameSize(const Tracker& tracker);
};

}  // namespace BV::Tracking::ObjectTracking
