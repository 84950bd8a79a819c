#pragma once
// What the tracker keeps between frames and shows nowhere in its output, for its tests.

#include <cstddef>
#include <memory>
#include <string>

#include <opencv2/core/types.hpp>

#include "Src/Tracking/ObjectDetector/ObjectDetectorTracker.h"

namespace OE::ObjectDetector {
class System;
}

namespace BV::Tracking::ObjectDetectorTracker {

struct DetectorInspection {
    // The (type, folder) keys whose model is loaded or loading, also those that gave no system.
    static std::size_t modelLoads(const Tracker& tracker);
    // The folder's hand model is loading or loaded.
    static bool knows(const Tracker& tracker, const std::string& folder);
    // A frame has found the folder's hand model load finished, also when it gave no system.
    static bool loaded(const Tracker& tracker, const std::string& folder);
    // The folder's hand detector once a frame found it loaded; empty before, or when it failed.
    static std::shared_ptr<OE::ObjectDetector::System> system(const Tracker& tracker, const std::string& folder);
    // The size of the last frame handed to a detector.
    static cv::Size lastFrameSize(const Tracker& tracker);
};

}  // namespace BV::Tracking::ObjectDetectorTracker
