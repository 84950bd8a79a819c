// Shared frame surfaces (the IOSurface stand-in): a sealed memfd with its
// width, height, pixel format and allocation size. A surface is a CF object
// (CFRetain / CFRelease); its memory lives as long as any descriptor or
// mapping of it, and once every holder has let go it may back a later
// surface of the same process (see internal/SurfaceMemory.h): a surface
// itself is never written by anyone once its creator has let go of it.
//
// The page after the pixels is shared by every process that maps the
// surface and holds its use count: a read lock counts a use, and the
// creator's write lock succeeds only while nobody uses the surface (and
// keeps readers out while it writes). So a surface can be written again
// without anyone reading it half-written.
#pragma once
#include "platform/coremediaio/CoreFoundation.h"
#include "platform/xpc/xpc.h"

typedef struct IOSurfaceImpl* IOSurfaceRef;
typedef int kern_return_t;

enum { kIOSurfaceLockReadOnly = 0x00000001 };
enum {
    kIOReturnSuccess = 0,
    kIOReturnError = -536870212,
    kIOReturnNotPermitted = -536870174,
    kIOReturnBusy = -536870187,  // used by another process, or being written
};

// Property keys of IOSurfaceCreate.
#define kIOSurfaceWidth CFSTR("IOSurfaceWidth")
#define kIOSurfaceHeight CFSTR("IOSurfaceHeight")
#define kIOSurfacePixelFormat CFSTR("IOSurfacePixelFormat")
#define kIOSurfaceAllocSize CFSTR("IOSurfaceAllocSize")

// A new writable surface; width, height and pixel format are required, the
// allocation defaults to width x height x bytes per pixel and is never
// smaller, nor larger than those bytes' pages plus one. Its pixels are
// unspecified until written (memory that every holder of an earlier surface
// of this process has let go may back it). NULL on failure.
IOSurfaceRef IOSurfaceCreate(CFDictionaryRef properties);
// Read-only: counts a use; kIOReturnBusy while the creator writes. Writing
// (creator only): kIOReturnBusy while anybody uses the surface. Unlocking a
// write gives the surface a new seed.
kern_return_t IOSurfaceLock(IOSurfaceRef surface, uint32_t options, uint32_t* seed);
kern_return_t IOSurfaceUnlock(IOSurfaceRef surface, uint32_t options, uint32_t* seed);
// Changes with every write; the seeds of one process's surfaces rise in the
// order they were written.
uint32_t IOSurfaceGetSeed(IOSurfaceRef surface);
// Read locks held on the surface in every process.
int32_t IOSurfaceGetUseCount(IOSurfaceRef surface);
Boolean IOSurfaceIsInUse(IOSurfaceRef surface);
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

namespace QuorIOSurface {

// Identifies the process that created the surface, so that seeds are only
// compared between surfaces of one writer; 0 when the surface carries none.
uint64_t writerIdentity(IOSurfaceRef surface);
// Read locks given back since the surface was last written, in every
// process: how many copies of its frame are done. 0 without a shared page.
uint32_t finishedReads(IOSurfaceRef surface);
// New memory this process allocated for the surfaces it created: a surface
// created after every holder let go of an earlier one of its size takes that
// memory instead.
uint64_t freshMemoryCount();
// Mappings this process made anew for surfaces it looked up: a later surface
// in memory mapped before is read through the kept mapping.
uint64_t newMappingCount();

}  // namespace QuorIOSurface
