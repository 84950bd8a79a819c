/*
 * Creates the IOSurface that carries one frame, described by pixel format, size and byte count.
 */
#include "CommunicationServiceClient/FrameSurface.h"

namespace VCam::Infrastructure {

// The caller owns the result and must release it, as writeFrame does once the XPC object is made.
IOSurfaceRef createFrameSurface(int32_t pixelFormat, int32_t width, int32_t height, int64_t allocSize) {
    // Same order as keys below, since the two arrays are paired by index.
    CFNumberRef values[] = {
        CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &pixelFormat),
        CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &width),
        CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &height),
        CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &allocSize),
    };
    const void* keys[] = {kIOSurfacePixelFormat, kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfaceAllocSize};
    CFDictionaryRef properties =
        CFDictionaryCreate(kCFAllocatorDefault, keys, reinterpret_cast<const void**>(values), 4,
                           &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // The dictionary's callbacks retained the values, so these references can go.
    for (auto v : values)
        CFRelease(v);
    IOSurfaceRef surface = IOSurfaceCreate(properties);
    CFRelease(properties);
    return surface;
}

}  // namespace VCam::Infrastructure
