#include "platform/iosurface/SurfaceCache.h"

#include <algorithm>

#include "platform/iosurface/internal/IOSurfaceImpl.h"

namespace QuorIOSurface {

SurfaceCache::~SurfaceCache() {
    for (auto& e : entries)
        CFRelease(e.surface);
}

size_t SurfaceCache::size() {
    std::lock_guard lock(mutex);
    return entries.size();
}

IOSurfaceRef SurfaceCache::lookup(xpc_object_t surfaceObject) {
    int fd = Platform::Xpc::surfaceGetFd(surfaceObject);
    if (fd < 0)
        return nullptr;
    Platform::Xpc::SurfaceInfo info = Platform::Xpc::surfaceGetInfo(surfaceObject);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return nullptr;
    // A kept descriptor holds its inode, so an inode seen here is the same
    // surface, sealed and checked when it was first mapped. Its description
    // must still match what was mapped.
    {
        std::lock_guard lock(mutex);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.device == st.st_dev && e.inode == st.st_ino; });
        if (it != entries.end()) {
            IOSurfaceRef s = it->surface;
            if (s->width == info.width && s->height == info.height && s->pixelFormat == info.pixelFormat) {
                std::rotate(entries.begin(), it, it + 1);
                CFRetain(s);
                return s;
            }
            CFRelease(s);
            entries.erase(it);
        }
    }
    IOSurfaceRef fresh = detail::mapReceived(fd, info, st);
    if (!fresh)
        return nullptr;
    CFRetain(fresh);  // one for the caller, one kept
    IOSurfaceRef evicted = nullptr;
    {
        std::lock_guard lock(mutex);
        if (entries.size() >= capacity) {
            evicted = entries.back().surface;
            entries.pop_back();
        }
        entries.insert(entries.begin(), Entry{st.st_dev, st.st_ino, fresh});
    }
    if (evicted)
        CFRelease(evicted);  // unmapped outside the lock
    return fresh;
}

}  // namespace QuorIOSurface
