// The CoreVideo subset: CPU pixel buffers with lock/unlock.
#pragma once
#include "platform/coremediaio/CoreFoundation.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CVPixelBufferImpl* CVPixelBufferRef;
typedef CVPixelBufferRef CVImageBufferRef;
typedef int32_t CVReturn;
typedef uint64_t CVOptionFlags;

enum {
    kCVReturnSuccess = 0,
    kCVReturnInvalidArgument = -6661,
    kCVReturnAllocationFailed = -6662,
    kCVReturnInvalidPixelFormat = -6680,
};

enum {
    kCVPixelFormatType_24RGB = 0x00000018,
    kCVPixelFormatType_32ARGB = 0x00000020,
    kCVPixelFormatType_32BGRA = 0x42475241,
    kCVPixelFormatType_OneComponent8 = 0x4C303038,                /* 'L008' */
    kCVPixelFormatType_TwoComponent8 = 0x32433038,                /* '2C08' */
    kCVPixelFormatType_DepthFloat16 = 0x68646570,                 /* 'hdep' */
    kCVPixelFormatType_DisparityFloat16 = 0x68646973,             /* 'hdis' */
    kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = 0x34323076, /* '420v' */
    kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = 0x34323066,  /* '420f' */
};

enum { kCVPixelBufferLock_ReadOnly = 0x00000001 };

CVReturn CVPixelBufferCreate(CFAllocatorRef allocator, size_t width, size_t height, OSType pixelFormatType,
                             CFDictionaryRef pixelBufferAttributes, CVPixelBufferRef* pixelBufferOut);
// Gives back the bytes of a pixel buffer made over them, once it goes.
typedef void (*CVPixelBufferReleaseBytesCallback)(void* releaseRefCon, const void* baseAddress);
// A pixel buffer over the caller's bytes (not copied); the callback runs when
// the buffer's last reference goes, and not when creation fails.
CVReturn CVPixelBufferCreateWithBytes(CFAllocatorRef allocator, size_t width, size_t height, OSType pixelFormatType,
                                      void* baseAddress, size_t bytesPerRow,
                                      CVPixelBufferReleaseBytesCallback releaseCallback, void* releaseRefCon,
                                      CFDictionaryRef pixelBufferAttributes, CVPixelBufferRef* pixelBufferOut);
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef pixelBuffer, CVOptionFlags lockFlags);
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef pixelBuffer, CVOptionFlags unlockFlags);
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef pixelBuffer);
size_t CVPixelBufferGetWidth(CVPixelBufferRef pixelBuffer);
size_t CVPixelBufferGetHeight(CVPixelBufferRef pixelBuffer);
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef pixelBuffer);
size_t CVPixelBufferGetDataSize(CVPixelBufferRef pixelBuffer);
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef pixelBuffer);
CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef pixelBuffer);
void CVPixelBufferRelease(CVPixelBufferRef pixelBuffer);

// Planes: the bi-planar 4:2:0 formats have a luma plane (one byte per pixel)
// and a half-size plane of interleaved Cb, Cr pairs, in one block, luma first;
// every other format is one plane. The whole-buffer calls above answer for
// plane 0 (its base address is the start of the block).
Boolean CVPixelBufferIsPlanar(CVPixelBufferRef pixelBuffer);
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef pixelBuffer);
size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef pixelBuffer, size_t planeIndex);
size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef pixelBuffer, size_t planeIndex);
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef pixelBuffer, size_t planeIndex);
void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef pixelBuffer, size_t planeIndex);

#ifdef __cplusplus
}
#endif
