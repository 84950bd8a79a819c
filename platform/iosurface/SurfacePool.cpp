/*
 * Hands a writer surfaces that are already locked for writing, reusing those whose frames are no
 * longer needed. Each take() sorts the slots into busy and idle, drops the ones busy for too long,
 * and then chooses between reusing a surface and making a new one. The caller unlocks the result
 * once the frame is written and releases its reference; until that release the slot counts as
 * busy.
 */
#include "platform/iosurface/SurfacePool.h"

namespace QuorIOSurface {

namespace {

IOSurfaceRef createSurface(uint32_t width, uint32_t height, OSType format) {
    int64_t values[] = {int64_t(width), int64_t(height), int64_t(format)};
    CFNumberRef numbers[3];
    for (int i = 0; i < 3; ++i)
        numbers[i] = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &values[i]);
    const void* keys[] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfacePixelFormat};
    CFDictionaryRef properties =
        CFDictionaryCreate(kCFAllocatorDefault, keys, reinterpret_cast<const void**>(numbers), 3,
                           &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // The dictionary retains its values through the CF callbacks, so these references can go at
    // once.
    for (auto n : numbers)
        CFRelease(n);
    IOSurfaceRef surface = IOSurfaceCreate(properties);
    CFRelease(properties);
    return surface;
}

}  // namespace

SurfacePool::SurfacePool(uint32_t width, uint32_t height, OSType pixelFormat)
    : SurfacePool(width, height, pixelFormat, Limits{}) {}

SurfacePool::SurfacePool(uint32_t width, uint32_t height, OSType pixelFormat, Limits l)
    : w(width), h(height), format(pixelFormat), limits(l) {}

SurfacePool::~SurfacePool() {
    for (auto& slot : slots)
        CFRelease(slot.surface);
}

IOSurfaceRef SurfacePool::make() { return createSurface(w, h, format); }

IOSurfaceRef SurfacePool::take(Clock::time_point now) {
    // With more readers than this limit, only the idle time decides about reuse. With 0 readers
    // the copy count below is met by every idle surface.
    const bool reuseAtOnce = readers <= MAX_READERS_FOR_IMMEDIATE_REUSE;
    Slot* oldestIdle = nullptr;
    Slot* lastCopied = nullptr;  // idle, and its frame copied by every reader
    for (size_t i = 0; i < slots.size();) {
        Slot& slot = slots[i];
        // In use here (the caller still holds it) or in another process.
        bool busy = CFGetRetainCount(slot.surface) > 1 || IOSurfaceIsInUse(slot.surface);
        if (!busy) {
            // Restarts the retirement clock, so only an unbroken run of busy checks counts.
            slot.busySince = {};
            if (!oldestIdle || slot.takenAt < oldestIdle->takenAt)
                oldestIdle = &slot;
            if (reuseAtOnce && finishedReads(slot.surface) >= readers &&
                (!lastCopied || slot.takenAt > lastCopied->takenAt))
                lastCopied = &slot;
            ++i;
            continue;
        }
        if (slot.busySince == Clock::time_point{})
            slot.busySince = now;
        // Measured from the first take() that found the slot busy: with a limit of 5 s, one seen
        // busy at 10 s and at each call since is dropped at 15 s.
        if (now - slot.busySince >= limits.retireAfter) {
            // Held too long: never written again, so nobody's copy can tear.
            CFRelease(slot.surface);
            // Only later slots move, and oldestIdle and lastCopied point to earlier ones, so both
            // stay valid.
            slots.erase(slots.begin() + ptrdiff_t(i));
            ++retiredCount;
            continue;
        }
        ++i;
    }
    // The write lock succeeds only while no reader holds the surface: one
    // that took it since the check above keeps it.
    if (lastCopied && IOSurfaceLock(lastCopied->surface, 0, nullptr) == kIOReturnSuccess) {
        lastCopied->takenAt = now;
        CFRetain(lastCopied->surface);
        return lastCopied->surface;
    }
    // Growing is preferred while the oldest idle frame is still recent, since a reader may yet
    // open it. At maxSurfaces, or when make() fails, that surface is taken regardless of its age.
    bool idleLongEnough = oldestIdle && now - oldestIdle->takenAt >= limits.reuseAfter;
    if (!idleLongEnough && slots.size() < limits.maxSurfaces) {
        if (IOSurfaceRef fresh = make()) {
            if (IOSurfaceLock(fresh, 0, nullptr) != kIOReturnSuccess) {
                CFRelease(fresh);
                return nullptr;
            }
            slots.push_back({fresh, now, {}});
            // One reference stays with the pool, the other goes to the caller.
            CFRetain(fresh);
            return fresh;
        }
    }
    // Null means that nothing can be written now: no slot is idle, or a reader locked the chosen
    // one since the scan.
    if (!oldestIdle || IOSurfaceLock(oldestIdle->surface, 0, nullptr) != kIOReturnSuccess)
        return nullptr;
    oldestIdle->takenAt = now;
    CFRetain(oldestIdle->surface);
    return oldestIdle->surface;
}

}  // namespace QuorIOSurface
