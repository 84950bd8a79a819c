#pragma once
// Where in the camera image the trackers look: the crop rectangle (unit
// square coordinates of the displayed frame) turned back into the camera
// image's orientation and scaled to its pixels, never outside the image.

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/RectTransform.h"

namespace BV::Tracking {

// The transform that undoes `transform`.
RectTransform inverseRectTransform(RectTransform transform);
// The axis-aligned box of `rect` mapped through `transform`, placed so that the mapped unit square starts at 0.
Rect<float> mapNormalizedRect(const Rect<float>& rect, RectTransform transform);
// The crop in pixels of `full` (truncated toward zero), cut to `full`.
Rect<int> trackingRegion(const Rect<float>& crop, RectTransform cameraTransform, const Rect<int>& full);

// The part of `rect` inside `bounds` (empty when they do not meet).
Rect<int> clampRect(const Rect<int>& rect, const Rect<int>& bounds);

}  // namespace BV::Tracking
