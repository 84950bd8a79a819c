// A reader's kept mappings of the surfaces it receives. A writer reuses a
// few surfaces for its frames, so a reader maps each once (keyed by the
// descriptor's inode) and finds it again for the next frame instead of
// mapping and unmapping every frame.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/iosurface/IOSurface.h"

namespace QuorIOSurface {

class SurfaceCache {
public:
    // Enough for a writer's pool and a demonstration picture besides.
    static constexpr size_t DEFAULT_CAPACITY = 12;

    explicit SurfaceCache(size_t capacity = DEFAULT_CAPACITY) : capacity(capacity ? capacity : 1) {}
    ~SurfaceCache();
    SurfaceCache(const SurfaceCache&) = delete;
    SurfaceCache& operator=(const SurfaceCache&) = delete;

    // As IOSurfaceLookupFromXPCObject (the caller releases the result), from
    // the kept mapping when this surface was seen before. The least recently
    // seen surface is let go when the cache is full.
    IOSurfaceRef lookup(xpc_object_t surfaceObject);
    size_t size();

private:
    struct Entry {
        dev_t device;
        ino_t inode;
        IOSurfaceRef surface;
    };

    const size_t capacity;
    std::mutex mutex;
    std::vector<Entry> entries;  // most recently seen first
};

}  // namespace QuorIOSurface
