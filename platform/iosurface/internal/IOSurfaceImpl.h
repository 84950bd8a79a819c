// Inside of the surface stand-in, shared by the surface calls, the creator's
// memory and the receiver's kept mappings. Not for use above platform/iosurface.
#pragma once
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/coremediaio/CFObject.h"
#include "platform/iosurface/IOSurface.h"
#include "platform/iosurface/internal/ReceivedMappings.h"
#include "platform/iosurface/internal/SurfaceMemory.h"
#include "platform/xpc/XpcLinux.h"

namespace QuorIOSurface::detail {

// The page after a surface's pixels, shared by every process that maps the
// surface: it carries the cross-process use count, the write order and how
// many copies of the current frame are done.
struct SharedControl {
    static constexpr uint64_t MAGIC = 0x4c5443465255534fULL;  // "OSURFCTL"
    static constexpr uint32_t WRITER = 0x80000000u;           // the creator is writing the pixels
    static constexpr uint32_t READERS = 0x7fffffffu;          // readers copying out (read locks)
    uint64_t magic;
    std::atomic<uint32_t> state;
    std::atomic<uint32_t> seed;
    uint64_t writer;                      // the creating process's identity
    std::atomic<uint32_t> finishedReads;  // read locks given back since the last write
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared counters must work across processes");

uint64_t pageSize();
uint64_t roundUpToPages(uint64_t bytes);
// Pixel pages plus the control page: the only allocation a surface has, and
// the most a reader accepts.
uint64_t maxAllocation(uint64_t pixelBytes);

}  // namespace QuorIOSurface::detail

struct IOSurfaceImpl : Platform::CF::CFObject {
    // The descriptor the surface is sent with (a receiver's copy of the one it
    // got): held as long as the surface, so that its memory is not reused meanwhile.
    int fd = -1;
    void* base = MAP_FAILED;                                  // the pixels
    size_t mappedSize = 0;                                    // the pixel bytes only: nothing else is read
    size_t allocSize = 0;                                     // of the whole descriptor
    QuorIOSurface::detail::SharedControl* control = nullptr;  // none on surfaces made elsewhere
    bool writable = false;
    QuorIOSurface::detail::SurfaceMemory memory;                            // the creator's
    std::shared_ptr<const QuorIOSurface::detail::ReceivedMapping> mapping;  // a receiver's
    uint32_t width = 0, height = 0, pixelFormat = 0;
    std::atomic<uint32_t> localSeed{0};  // without a control page

    ~IOSurfaceImpl() override;
    CFTypeID typeId() const override { return Platform::CF::TypeIds::IOSURFACE; }
};

namespace QuorIOSurface::detail {

IOSurfaceImpl* asSurface(IOSurfaceRef s);
// Maps a received descriptor read-only after checking it; null when it is not
// a frame surface of the described size. `st` is the descriptor's status.
IOSurfaceImpl* mapReceived(int fd, const Platform::Xpc::SurfaceInfo& info, const struct stat& st);
// The pixel bytes a surface of this description holds; 0 when it is not one.
uint64_t pixelBytes(const Platform::Xpc::SurfaceInfo& info);

}  // namespace QuorIOSurface::detail
