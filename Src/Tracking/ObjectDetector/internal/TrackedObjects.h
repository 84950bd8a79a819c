#pragma once
// How the detector's tracked objects become the frame's object detector record: hands
// (label "hand") with their two points and two directions, other labels as objects.

#include <vector>

#include "src/OE/ObjectDetector/ObjectDetector.h"

namespace BV::Tracking::ObjectDetectorTracker {

struct TrackerData;

// Replaces the record's objects; the record holds data when any object is tracked.
void publishObjects(const std::vector<OE::ObjectDetector::ObjectDetector::ObjectInfo>& tracked, TrackerData& record);

}  // namespace BV::Tracking::ObjectDetectorTracker
