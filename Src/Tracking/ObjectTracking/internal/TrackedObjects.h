#pragma once
// How one model's scene request becomes the system's update, and how the system's
// objects become the frame's object records (all but their distance).

#include <memory>

#include "Src/Tracking/TrackerRecords.h"
#include "src/OE/ObjectTracker2D/Core/Object.h"
#include "src/OE/ObjectTracker2D/Core/SystemConfig.h"

namespace BV::Tracking::ObjectTracking {

// At most the record's object count (all without one), a new object of a random id in
// [0, INT_MAX] at the record's box when it has one, and the ids it stops tracking.
std::shared_ptr<OE::ObjectTracker2D::IUpdateParameters> makeUpdate(
    const ObjectTrackingParameters::TrackerParams& params);

// The object's id, label, events, valid landmarks, 3D landmarks, directions, rotation
// (its attitude with Y and Z flipped), scale, box and mask, which the record shares.
std::shared_ptr<TrackerData::Object> makeObject(const OE::ObjectTracker2D::Object& found);

}  // namespace BV::Tracking::ObjectTracking
