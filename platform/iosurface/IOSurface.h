// Shared frame surfaces (the IOSurface stand-in): a sealed memfd with its
// width, height, pixel format and allocation size. A surface is a CF object
// (CFRetain / CFRelease); its memory lives as long as any descriptor or
// mapping of it.
#pragma once
#include "platform/coremediaio/CoreFoundation.h"
#include "platform/xpc/xpc.h"

typedef struct IOSurfaceImpl* IOSurfaceRef;
typedef int kern_return_t;

enum { kIOSurfaceLockReadOnly = 0x00000001 };
enum { kIOReturnSuccess = 0, kIOReturnError = -536870212, kIOReturnNotPermitted = -536870174 };

// Property keys of IOSurfaceCreate.
#define kIOSurfaceWidth CFSTR("IOSurfaceWidth")
#define kIOSurfaceHeight CFSTR("IOSurfaceHeight")
#define kIOSurfacePixelFormat CFSTR("IOSurfacePixelFormat")
#define kIOSurfaceAllocSize CFSTR("IOSurfaceAllocSize")

// A new writable surface; width, height and pixel format are required, the
// allocation defaults to width x height x bytes per pixel and is never
// smaller, nor larger than those bytes' pages plus one. NULL on failure.
IOSurfaceRef IOSurfaceCreate(CFDictionaryRef properties);
kern_return_t IOSurfaceLock(IOSurfaceRef surface, uint32_t options, uint32_t* seed);
kern_return_t IOSurfaceUnlock(IOSurfaceRef surface, uint32_t options, uint32_t* seed);
void* IOSurfaceGetBaseAddress(IOSurfaceRef surface);
size_t IOSurfaceGetWidth(IOSurfaceRef surface);
size_t IOSurfaceGetHeight(IOSurfaceRef surface);
size_t IOSurfaceGetBytesPerRow(IOSurfaceRef surface);
size_t IOSurfaceGetAllocSize(IOSurfaceRef surface);
OSType IOSurfaceGetPixelFormat(IOSurfaceRef surface);

// The message value of a surface (a new object, owned by the caller).
xpc_object_t IOSurfaceCreateXPCObject(IOSurfaceRef surface);
// A read-only surface mapped from a received value, or NULL when the value is
// not a surface, its descriptor is not sealed against resizing, its format is
// unknown or its real allocation cannot hold width x height x bytes per pixel
// or is larger than those bytes' pages plus one (as creation caps it). Only
// the pixel bytes are mapped.
IOSurfaceRef IOSurfaceLookupFromXPCObject(xpc_object_t xobj);

// Bytes per pixel of the formats a surface can hold; 0 for others.
size_t IOSurfaceBytesPerPixel(OSType pixelFormat);
