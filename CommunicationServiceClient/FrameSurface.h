#pragma once
// A new shared surface sized for one frame, as the relay's demonstration
// emitter sends its picture in (the writer takes its surfaces from a pool).

#include <cstdint>

#include "platform/iosurface/IOSurface.h"

namespace VCam::Infrastructure {

// Null when the surface cannot be made.
IOSurfaceRef createFrameSurface(int32_t pixelFormat, int32_t width, int32_t height, int64_t allocSize);

}  // namespace VCam::Infrastructure
