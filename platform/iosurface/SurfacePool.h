// A writer's pool of frame surfaces, as a pixel-buffer pool over surfaces
// keeps them: making, zeroing and freeing a fresh surface for every frame
// costs far more than copying the frame, so each surface is written again
// once nobody uses it.
//
// A surface is taken again only when no process holds a read lock on it
// (the use count in its shared page); one that stays in use too long (a
// reader stalled or died while copying) is retired: the pool lets go of it
// and never writes it again, and its memory goes when its holder lets go.
//
// The pool is bounded. With at most one reader, the surface written last is
// taken again as soon as that reader has copied its frame: it is still in
// the reader's caches and TLB, so that the next copy out of it costs what a
// copy out of a buffer kept for the purpose does. A surface that several
// processes have just read sits in each of their caches, and writing it
// again at once makes the writer wait until every copy is dropped; so
// otherwise (or before the reader is done) the pool takes, among idle
// surfaces, the one sent longest ago, so that a frame still on its way is
// not overwritten before its readers had a chance to copy it.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/iosurface/IOSurface.h"

namespace QuorIOSurface {

class SurfacePool {
public:
    using Clock = std::chrono::steady_clock;
    // Readers up to which a surface is written again as soon as they are done.
    static constexpr size_t MAX_READERS_FOR_IMMEDIATE_REUSE = 1;
    struct Limits {
        size_t maxSurfaces = 8;
        // An idle surface sent more recently than this is taken only when no
        // other is idle and the pool is full.
        Clock::duration reuseAfter = std::chrono::milliseconds(100);
        // A surface in use for this long is retired.
        Clock::duration retireAfter = std::chrono::seconds(1);
    };

    SurfacePool(uint32_t width, uint32_t height, OSType pixelFormat);
    SurfacePool(uint32_t width, uint32_t height, OSType pixelFormat, Limits limits);
    ~SurfacePool();
    SurfacePool(const SurfacePool&) = delete;
    SurfacePool& operator=(const SurfacePool&) = delete;

    // A surface locked for writing (the caller writes it, unlocks it, sends it
    // and releases it), or null when every surface is in use and the pool is
    // full, or a new one cannot be made. Not thread-safe: one writer.
    IOSurfaceRef take(Clock::time_point now = Clock::now());
    // How many processes copy each frame (as the relay last told the writer).
    void setReaderCount(size_t count) { readers = count; }

    size_t size() const { return slots.size(); }
    size_t retired() const { return retiredCount; }
    uint32_t width() const { return w; }
    uint32_t height() const { return h; }
    OSType pixelFormat() const { return format; }

private:
    struct Slot {
        IOSurfaceRef surface;
        Clock::time_point takenAt;
        Clock::time_point busySince;  // epoch: not seen in use
    };
    IOSurfaceRef make();

    const uint32_t w, h;
    const OSType format;
    const Limits limits;
    std::vector<Slot> slots;
    size_t retiredCount = 0;
    size_t readers = 0;
};

}  // namespace QuorIOSurface
