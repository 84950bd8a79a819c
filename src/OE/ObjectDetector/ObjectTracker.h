#pragma once
// The interface through which the hand system follows objects between
// detector runs.

#include <cstdint>
#include <vector>

#include "src/OE/ObjectDetector/ObjectDetector.h"

namespace OE::ObjectDetector {

class ObjectTracker {
public:
    virtual ~ObjectTracker() = default;
    // Merges the detections found on the frame numbered `frameIndex`.
    virtual void TrackDetectedBoxes(const cv::Mat& frame, const cv::Mat& detectionFrame,
                                    const std::vector<ObjectDetector::ObjectInfo>& detections,
                                    std::uint64_t frameIndex) = 0;
    // One tracking step; true when a track remains.
    virtual bool TrackFrame(const cv::Mat& frame, std::uint64_t frameIndex) = 0;
    virtual const std::vector<ObjectDetector::ObjectInfo>& GetTrackedObjects() const = 0;
};

}  // namespace OE::ObjectDetector
