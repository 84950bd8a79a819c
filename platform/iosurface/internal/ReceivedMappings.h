// A receiver's mappings of surface memory, kept across surfaces. A writer's
// later surfaces come in memory its earlier ones had (see SurfaceMemory.h),
// so a receiver maps each memory once (keyed by its inode) and reads the next
// surface in it through the same mapping instead of mapping and unmapping
// every frame.
//
// A kept mapping is made through a description of the receiver's own,
// reopened from the received descriptor: it keeps the memory in this process's
// address space but is no hold on any surface, so the writer can reuse the
// memory once every surface reference made from it is gone. A surface
// reference holds its received descriptor (the writer's hold), and bytes are
// only read through a reference, so memory is never written while a reference
// to a surface in it exists.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace QuorIOSurface::detail {

struct SharedControl;

struct ReceivedMapping {
    void* pixels = nullptr;
    size_t pixelBytes = 0;
    SharedControl* control = nullptr;  // none on surfaces made elsewhere
    ReceivedMapping() = default;
    ReceivedMapping(const ReceivedMapping&) = delete;
    ReceivedMapping& operator=(const ReceivedMapping&) = delete;
    ~ReceivedMapping();
};

// The mapping of `pixelBytes` (and, when the memory is `pixelBytes`' pages
// plus one, of the control page after them) of the memory behind `fd`, whose
// status is `st`: a kept one, or a new one. Null when it cannot be mapped.
std::shared_ptr<const ReceivedMapping> mapReceivedMemory(int fd, const struct stat& st, size_t pixelBytes);
// Mappings this process made anew for received surfaces.
uint64_t newReceivedMappingCount();

}  // namespace QuorIOSurface::detail
