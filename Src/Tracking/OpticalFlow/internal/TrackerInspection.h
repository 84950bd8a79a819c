#pragma once
// What the tracker keeps between frames and shows nowhere in its output, for its tests.

#include "Src/Tracking/OpticalFlow/OpticalFlowTracker.h"

#include <glm/vec2.hpp>

namespace BV::Tracking::OpticalFlowTracker {

struct TrackerInspection {
    // The device angles the next compensation measures from.
    static glm::vec2 referenceAngles(const Tracker& tracker);
};

}  // namespace BV::Tracking::OpticalFlowTracker
