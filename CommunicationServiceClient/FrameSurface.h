#pragma once
// A new shared surface sized for one frame, as the writer sends each frame and
// the relay's demonstration emitter its picture.

#include <cstdint>

#include "platform/iosurface/IOSurface.h"

namespace VCam::Infrastructure {

// Null when the surface cannot be made.
IOSurfaceRef createFrameSurface(int32_t pixelFormat, int32_t width, int32_t height, int64_t allocSize);

}  // namespace VCam::Infrastructure
