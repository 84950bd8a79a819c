/*
 * Creates, maps, locks and describes frame surfaces whose pixels and lock state sit in memory
 * shared between processes. A creator lays out the pixels first and a control page after them, and
 * sends the descriptor in an XPC value; the receiving side checks that descriptor in mapReceived
 * before mapping it. Both sides then coordinate through the atomics of the control page: its state
 * word admits one writer or a number of readers, and ending a write publishes a new seed. Pixels
 * belong between a lock and the unlock with the same options.
 */
#include "platform/iosurface/IOSurface.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/coremediaio/CoreVideo.h"
#include "platform/iosurface/internal/IOSurfaceImpl.h"

namespace QuorIOSurface::detail {

namespace {

// Bounds the size arithmetic as well: at 4 bytes per pixel the largest surface takes 16384 * 16384
// * 4 = 2^30 bytes.
constexpr uint64_t MAX_SIDE = 16384;
constexpr unsigned REQUIRED_SEALS = F_SEAL_SHRINK | F_SEAL_GROW;

// Seeds of this process's surfaces rise in the order of their writes, so a
// reader can tell a surface written again since its message was sent.
std::atomic<uint32_t> nextSeed{1};

// Drawn once per process and then kept. Zero is redrawn because writerIdentity returns 0 for a
// surface that carries no identity; the fallback from the process id has its lowest bit set, so it
// is never zero either.
uint64_t processIdentity() {
    static const uint64_t identity = [] {
        uint64_t value = 0;
        while (value == 0)
            if (::getrandom(&value, sizeof value, 0) != ssize_t(sizeof value))
                value = uint64_t(::getpid()) << 32 | 1;
        return value;
    }();
    return identity;
}

}  // namespace

uint64_t pageSize() {
    static const uint64_t size = uint64_t(::sysconf(_SC_PAGESIZE));
    return size;
}

// With 4096-byte pages, 1 becomes 4096, 4096 stays as it is and 4097 becomes 8192.
uint64_t roundUpToPages(uint64_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

// A sender cannot make every reader map (and keep) memory its frame does not
// need: creation and lookup use the same bound.
uint64_t maxAllocation(uint64_t pixelBytes) { return roundUpToPages(pixelBytes) + pageSize(); }

// Null and CF objects of another type both give null, which the public functions turn into an
// error, 0 or null.
IOSurfaceImpl* asSurface(IOSurfaceRef s) {
    return s && CFGetTypeID(s) == Platform::CF::TypeIds::IOSURFACE ? s : nullptr;
}

// Returns 0 for an unknown format or a side outside 1..MAX_SIDE, so callers treat 0 as a refusal.
// Rows are counted without padding, as in IOSurfaceGetBytesPerRow.
uint64_t pixelBytes(const Platform::Xpc::SurfaceInfo& info) {
    size_t bpp = IOSurfaceBytesPerPixel(info.pixelFormat);
    if (!bpp || info.width == 0 || info.height == 0 || info.width > MAX_SIDE || info.height > MAX_SIDE)
        return 0;
    return uint64_t(info.width) * info.height * bpp;
}

// The description comes from the sender, so it is measured against the file itself: `st` must be
// the fstat result of `fd`, and the allocation size in `info` is not consulted. The caller keeps
// `fd`.
IOSurfaceImpl* mapReceived(int fd, const Platform::Xpc::SurfaceInfo& info, const struct stat& st) {
    uint64_t needed = pixelBytes(info);
    if (!needed || !S_ISREG(st.st_mode))
        return nullptr;
    // Without the seals the sender could shrink the file under our mapping.
    int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (unsigned(seals) & REQUIRED_SEALS) != REQUIRED_SEALS)
        return nullptr;
    // For 640x480 at 4 bytes per pixel and 4096-byte pages, sizes from 1228800 (300 pages) to
    // 1232896 (301 pages) pass.
    if (uint64_t(st.st_size) < needed || uint64_t(st.st_size) > maxAllocation(needed))
        return nullptr;

    auto* s = new IOSurfaceImpl;
    s->width = info.width;
    s->height = info.height;
    s->pixelFormat = info.pixelFormat;
    // The surface holds a duplicate of its own, so it doesn't depend on how long the message keeps
    // its descriptor.
    s->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    s->allocSize = size_t(st.st_size);
    s->mappedSize = size_t(needed);
    if (s->fd >= 0)
        s->mapping = mapReceivedMemory(s->fd, st, s->mappedSize);
    // Also reached when the duplication failed, since no mapping was attempted then.
    if (!s->mapping) {
        CFRelease(s);
        return nullptr;
    }
    s->base = s->mapping->pixels;
    // May be null; such a surface has no shared state, so its read locks succeed uncounted and its
    // use count is 0.
    s->control = s->mapping->control;
    return s;
}

}  // namespace QuorIOSurface::detail

using namespace QuorIOSurface::detail;

// Also cleans up half-built surfaces: the failure paths release the object, and only what was
// already acquired is given back here.
IOSurfaceImpl::~IOSurfaceImpl() {
    if (fd >= 0)
        ::close(fd);
    if (memory)
        giveBackSurfaceMemory(memory);
}

namespace {

bool readNumber(CFDictionaryRef properties, CFStringRef key, int64_t& out) {
    auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(properties, key));
    return number && CFGetTypeID(number) == CFNumberGetTypeID() && CFNumberGetValue(number, kCFNumberSInt64Type, &out);
}

// A full reader count is refused like a writer, because one more would carry out of the READERS
// bits. A failed exchange reloads `state`, so both conditions are tested again before the next
// try.
kern_return_t lockForReading(SharedControl& control) {
    uint32_t state = control.state.load(std::memory_order_relaxed);
    do {
        if (state & SharedControl::WRITER || (state & SharedControl::READERS) == SharedControl::READERS)
            return kIOReturnBusy;
    } while (
        !control.state.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed));
    return kIOReturnSuccess;
}

void unlockReading(SharedControl& control) {
    uint32_t state = control.state.load(std::memory_order_relaxed);
    if ((state & SharedControl::READERS) == 0)
        return;  // not locked: nothing to give back
    // Counted while the lock is still held, so that it never counts against
    // the next frame.
    control.finishedReads.fetch_add(1, std::memory_order_relaxed);
    // Testing for zero on each retry keeps the count from wrapping when another unlock gets there
    // first. The release order pairs with the acquire of the write lock, so this reader's accesses
    // are over before a writer overwrites the pixels.
    do {
        if ((state & SharedControl::READERS) == 0)
            return;
    } while (
        !control.state.compare_exchange_weak(state, state - 1, std::memory_order_release, std::memory_order_relaxed));
}

uint32_t seedOf(IOSurfaceImpl& s) {
    return s.control ? s.control->seed.load(std::memory_order_acquire) : s.localSeed.load(std::memory_order_acquire);
}

}  // namespace

size_t IOSurfaceBytesPerPixel(OSType pixelFormat) {
    switch (pixelFormat) {
        case kCVPixelFormatType_24RGB: return 3;
        case kCVPixelFormatType_32ARGB:
        case kCVPixelFormatType_32BGRA: return 4;
        default: return 0;
    }
}

IOSurfaceRef IOSurfaceCreate(CFDictionaryRef properties) {
    int64_t width = 0, height = 0, format = 0, alloc = 0;
    if (!properties || !readNumber(properties, kIOSurfaceWidth, width) ||
        !readNumber(properties, kIOSurfaceHeight, height) || !readNumber(properties, kIOSurfacePixelFormat, format))
        return nullptr;
    // Optional: without the key `alloc` stays 0. The value is only checked against the limit, as
    // the surface gets the pixel pages plus the control page whatever was asked.
    readNumber(properties, kIOSurfaceAllocSize, alloc);
    if (width <= 0 || height <= 0 || alloc < 0)
        return nullptr;
    // Clamped rather than cut to 32 bits: a width of 2^32 + 640 would otherwise turn into 640,
    // whereas UINT32_MAX is rejected by pixelBytes. The format is cut here, and its full value is
    // checked below.
    Platform::Xpc::SurfaceInfo info{uint32_t(std::min<int64_t>(width, UINT32_MAX)),
                                    uint32_t(std::min<int64_t>(height, UINT32_MAX)), uint32_t(format), 0};
    uint64_t needed = pixelBytes(info);
    if (!needed || uint64_t(format) > UINT32_MAX || uint64_t(alloc) > maxAllocation(needed))
        return nullptr;  // no oversized allocations
    const uint64_t size = maxAllocation(needed);

    auto* s = new IOSurfaceImpl;
    s->width = info.width;
    s->height = info.height;
    s->pixelFormat = info.pixelFormat;
    s->writable = true;
    s->memory = takeSurfaceMemory(size_t(size));
    if (!s->memory) {
        CFRelease(s);
        return nullptr;
    }
    s->fd = openSentDescriptor(s->memory);
    if (s->fd < 0) {
        CFRelease(s);
        return nullptr;
    }
    s->allocSize = s->memory.size;
    s->mappedSize = size_t(needed);
    s->base = s->memory.base;
    // Memory freed by an earlier surface keeps that surface's pixels; its
    // control page starts anew (nobody else maps it now).
    auto* control = reinterpret_cast<SharedControl*>(static_cast<uint8_t*>(s->base) + roundUpToPages(needed));
    // State 0 means neither readers nor a writer, so the first write lock can succeed. The magic
    // and the writer's identity are set here, before the surface can be sent to anyone.
    new (control) SharedControl{SharedControl::MAGIC, {0}, {0}, processIdentity(), {0}};
    s->control = control;
    return s;
}

kern_return_t IOSurfaceLock(IOSurfaceRef surface, uint32_t options, uint32_t* seed) {
    auto* s = asSurface(surface);
    if (!s)
        return kIOReturnError;
    if (options & kIOSurfaceLockReadOnly) {
        if (s->control && lockForReading(*s->control) != kIOReturnSuccess)
            return kIOReturnBusy;
    } else {
        if (!s->writable)
            return kIOReturnNotPermitted;
        // The exchange succeeds only from 0, so one reader or a writer, even in this process,
        // makes it fail: locks do not nest for writing, and a read lock cannot be upgraded.
        uint32_t idle = 0;
        if (s->control &&
            !s->control->state.compare_exchange_strong(idle, SharedControl::WRITER, std::memory_order_acquire))
            return kIOReturnBusy;
    }
    if (seed)
        *seed = seedOf(*s);
    return kIOReturnSuccess;
}

kern_return_t IOSurfaceUnlock(IOSurfaceRef surface, uint32_t options, uint32_t* seed) {
    auto* s = asSurface(surface);
    if (!s)
        return kIOReturnError;
    if (options & kIOSurfaceLockReadOnly) {
        if (s->control)
            unlockReading(*s->control);
    } else {
        if (!s->writable)
            return kIOReturnNotPermitted;
        uint32_t next = nextSeed.fetch_add(1, std::memory_order_relaxed);
        if (s->control) {
            // Seed and read count change while WRITER is still set, and the release that clears it
            // comes last. A reader whose lock succeeds afterwards therefore sees the new seed
            // together with the new pixels.
            s->control->seed.store(next, std::memory_order_relaxed);
            s->control->finishedReads.store(0, std::memory_order_relaxed);  // a new frame: nobody has copied it
            s->control->state.fetch_and(~SharedControl::WRITER, std::memory_order_release);
        } else {
            s->localSeed.store(next, std::memory_order_release);
        }
    }
    if (seed)
        *seed = seedOf(*s);
    return kIOReturnSuccess;
}

uint32_t IOSurfaceGetSeed(IOSurfaceRef surface) {
    auto* s = asSurface(surface);
    return s ? seedOf(*s) : 0;
}

// Counts readers only, so a surface being written reports 0 and IOSurfaceIsInUse is false for it.
int32_t IOSurfaceGetUseCount(IOSurfaceRef surface) {
    auto* s = asSurface(surface);
    return s && s->control ? int32_t(s->control->state.load(std::memory_order_acquire) & SharedControl::READERS) : 0;
}

Boolean IOSurfaceIsInUse(IOSurfaceRef surface) { return IOSurfaceGetUseCount(surface) > 0; }

void* IOSurfaceGetBaseAddress(IOSurfaceRef surface) {
    auto* s = asSurface(surface);
    return s ? s->base : nullptr;
}
size_t IOSurfaceGetWidth(IOSurfaceRef surface) { return asSurface(surface) ? surface->width : 0; }
size_t IOSurfaceGetHeight(IOSurfaceRef surface) { return asSurface(surface) ? surface->height : 0; }
size_t IOSurfaceGetBytesPerRow(IOSurfaceRef surface) {
    return asSurface(surface) ? surface->width * IOSurfaceBytesPerPixel(surface->pixelFormat) : 0;
}
size_t IOSurfaceGetAllocSize(IOSurfaceRef surface) { return asSurface(surface) ? surface->allocSize : 0; }
OSType IOSurfaceGetPixelFormat(IOSurfaceRef surface) { return asSurface(surface) ? surface->pixelFormat : 0; }

xpc_object_t IOSurfaceCreateXPCObject(IOSurfaceRef surface) {
    auto* s = asSurface(surface);
    if (!s)
        return nullptr;
    return Platform::Xpc::surfaceCreate(s->fd, {s->width, s->height, s->pixelFormat, uint64_t(s->allocSize)});
}

// The descriptor is borrowed from the value and is not closed here.
IOSurfaceRef IOSurfaceLookupFromXPCObject(xpc_object_t xobj) {
    int fd = Platform::Xpc::surfaceGetFd(xobj);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return nullptr;
    return mapReceived(fd, Platform::Xpc::surfaceGetInfo(xobj), st);
}

namespace QuorIOSurface {

uint64_t writerIdentity(IOSurfaceRef surface) {
    auto* s = asSurface(surface);
    return s && s->control ? s->control->writer : 0;
}

// A relaxed load is enough to choose a surface by; the ordering needed before overwriting pixels
// comes from the write lock.
uint32_t finishedReads(IOSurfaceRef surface) {
    auto* s = asSurface(surface);
    return s && s->control ? s->control->finishedReads.load(std::memory_order_relaxed) : 0;
}

uint64_t freshMemoryCount() { return freshSurfaceMemoryCount(); }
uint64_t newMappingCount() { return newReceivedMappingCount(); }

}  // namespace QuorIOSurface
