#include "platform/iosurface/IOSurface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/coremediaio/CFObject.h"
#include "platform/coremediaio/CoreVideo.h"
#include "platform/xpc/XpcLinux.h"

namespace {

constexpr uint64_t MAX_SIDE = 16384;
constexpr unsigned REQUIRED_SEALS = F_SEAL_SHRINK | F_SEAL_GROW;

uint64_t pageSize() {
  static const uint64_t size = uint64_t(::sysconf(_SC_PAGESIZE));
  return size;
}

// The largest allocation a surface of `needed` pixel bytes may have: its
// pages plus one. Creation and lookup use the same bound, so a sender cannot
// make every reader map (and keep) memory its frame does not need.
uint64_t maxAllocation(uint64_t needed) { return (needed + pageSize() - 1) / pageSize() * pageSize() + pageSize(); }

}  // namespace

struct IOSurfaceImpl : QuorCF::CFObject {
  int fd = -1;
  void* base = MAP_FAILED;
  size_t mappedSize = 0;  // the pixel bytes only: nothing else is read
  size_t allocSize = 0;   // of the whole descriptor
  bool writable = false;
  uint32_t width = 0, height = 0, pixelFormat = 0;
  std::atomic<uint32_t> seed{0};

  ~IOSurfaceImpl() override {
    if (base != MAP_FAILED) ::munmap(base, mappedSize);
    if (fd >= 0) ::close(fd);
  }
  CFTypeID typeId() const override { return QuorCF::TypeIds::IOSURFACE; }
};

namespace {

IOSurfaceImpl* asSurface(IOSurfaceRef s) {
  return s && CFGetTypeID(s) == QuorCF::TypeIds::IOSURFACE ? s : nullptr;
}

bool readNumber(CFDictionaryRef properties, CFStringRef key, int64_t& out) {
  auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(properties, key));
  return number && CFGetTypeID(number) == CFNumberGetTypeID() && CFNumberGetValue(number, kCFNumberSInt64Type, &out);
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
  readNumber(properties, kIOSurfaceAllocSize, alloc);
  size_t bpp = IOSurfaceBytesPerPixel(OSType(format));
  if (width <= 0 || height <= 0 || uint64_t(width) > MAX_SIDE || uint64_t(height) > MAX_SIDE || !bpp || alloc < 0)
    return nullptr;
  uint64_t needed = uint64_t(width) * uint64_t(height) * bpp;
  uint64_t size = std::max<uint64_t>(needed, uint64_t(alloc));
  if (size > maxAllocation(needed)) return nullptr;  // no oversized allocations

  auto* s = new IOSurfaceImpl;
  s->width = uint32_t(width);
  s->height = uint32_t(height);
  s->pixelFormat = uint32_t(format);
  s->writable = true;
  s->fd = ::memfd_create("quor-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (s->fd < 0 || ::ftruncate(s->fd, off_t(size)) != 0 ||
      ::fcntl(s->fd, F_ADD_SEALS, REQUIRED_SEALS | F_SEAL_SEAL) != 0) {
    CFRelease(s);
    return nullptr;
  }
  s->allocSize = size_t(size);
  s->mappedSize = size_t(size);
  s->base = ::mmap(nullptr, s->mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, s->fd, 0);
  if (s->base == MAP_FAILED) {
    CFRelease(s);
    return nullptr;
  }
  return s;
}

kern_return_t IOSurfaceLock(IOSurfaceRef surface, uint32_t options, uint32_t* seed) {
  auto* s = asSurface(surface);
  if (!s) return kIOReturnError;
  if (!(options & kIOSurfaceLockReadOnly) && !s->writable) return kIOReturnNotPermitted;
  if (seed) *seed = s->seed.load();
  return kIOReturnSuccess;
}

kern_return_t IOSurfaceUnlock(IOSurfaceRef surface, uint32_t options, uint32_t* seed) {
  auto* s = asSurface(surface);
  if (!s) return kIOReturnError;
  if (!(options & kIOSurfaceLockReadOnly)) s->seed.fetch_add(1);
  if (seed) *seed = s->seed.load();
  return kIOReturnSuccess;
}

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
  if (!s) return nullptr;
  return QuorXpc::surfaceCreate(s->fd, {s->width, s->height, s->pixelFormat, uint64_t(s->allocSize)});
}

IOSurfaceRef IOSurfaceLookupFromXPCObject(xpc_object_t xobj) {
  int fd = QuorXpc::surfaceGetFd(xobj);
  if (fd < 0) return nullptr;
  QuorXpc::SurfaceInfo info = QuorXpc::surfaceGetInfo(xobj);
  size_t bpp = IOSurfaceBytesPerPixel(info.pixelFormat);
  if (!bpp || info.width == 0 || info.height == 0 || info.width > MAX_SIDE || info.height > MAX_SIDE) return nullptr;
  // Without the seals the sender could shrink the file under our mapping.
  int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (unsigned(seals) & REQUIRED_SEALS) != REQUIRED_SEALS) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  uint64_t needed = uint64_t(info.width) * info.height * bpp;
  if (uint64_t(st.st_size) < needed || uint64_t(st.st_size) > maxAllocation(needed)) return nullptr;

  auto* s = new IOSurfaceImpl;
  s->width = info.width;
  s->height = info.height;
  s->pixelFormat = info.pixelFormat;
  s->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  s->allocSize = size_t(st.st_size);
  s->mappedSize = size_t(needed);
  if (s->fd >= 0) s->base = ::mmap(nullptr, s->mappedSize, PROT_READ, MAP_SHARED | MAP_POPULATE, s->fd, 0);
  if (s->base == MAP_FAILED) {
    CFRelease(s);
    return nullptr;
  }
  return s;
}
