#pragma once
// The hand detector's own steps that show only through what Detect finds, for
// its tests and benchmark.

#include <vector>

#include "src/OE/ObjectDetector/ObjectDetector.h"

namespace OE::ObjectDetector {

struct HandDetectorInspection {
    // The grouping Detect runs on its decoded candidates.
    static bool groupObjectsNMS(std::vector<ObjectDetector::ObjectInfo>& objects, float scoreThreshold, float eta,
                                float nmsThreshold, int topCount);
};

}  // namespace OE::ObjectDetector
