#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "platform/iosurface/IOSurface.h"
#include "platform/xpc/XpcLinux.h"

namespace {

IOSurfaceRef makeSurface(int32_t width, int32_t height, int32_t format) {
    CFNumberRef w = CFNumberCreate(nullptr, kCFNumberSInt32Type, &width);
    CFNumberRef h = CFNumberCreate(nullptr, kCFNumberSInt32Type, &height);
    CFNumberRef f = CFNumberCreate(nullptr, kCFNumberSInt32Type, &format);
    const void* keys[] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfacePixelFormat};
    const void* values[] = {w, h, f};
    CFDictionaryRef props = CFDictionaryCreate(nullptr, keys, values, 3, nullptr, nullptr);
    IOSurfaceRef s = IOSurfaceCreate(props);
    CFRelease(props);
    CFRelease(w);
    CFRelease(h);
    CFRelease(f);
    return s;
}

TEST(IOSurface, ReceiverMapsTheSendersBytesReadOnly) {
    IOSurfaceRef surface = makeSurface(1280, 720, 24);
    ASSERT_NE(surface, nullptr);
    EXPECT_GE(IOSurfaceGetAllocSize(surface), 2764800u);  // the pixels' pages and the shared page
    std::memset(IOSurfaceGetBaseAddress(surface), 0x5A, 2764800);
    xpc_object_t object = IOSurfaceCreateXPCObject(surface);
    CFRelease(surface);  // the memory lives on in the message
    IOSurfaceRef received = IOSurfaceLookupFromXPCObject(object);
    xpc_release(object);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(IOSurfaceGetWidth(received), 1280u);
    EXPECT_EQ(IOSurfaceGetHeight(received), 720u);
    EXPECT_EQ(IOSurfaceGetPixelFormat(received), 24u);
    EXPECT_EQ(IOSurfaceLock(received, 0, nullptr), kIOReturnNotPermitted);
    ASSERT_EQ(IOSurfaceLock(received, kIOSurfaceLockReadOnly, nullptr), kIOReturnSuccess);
    auto* bytes = static_cast<const uint8_t*>(IOSurfaceGetBaseAddress(received));
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[2764799], 0x5A);
    IOSurfaceUnlock(received, kIOSurfaceLockReadOnly, nullptr);
    CFRelease(received);
}

TEST(IOSurface, CreationRefusesUnknownFormatsAndBadSizes) {
    EXPECT_EQ(makeSurface(16, 16, 7), nullptr);
    EXPECT_EQ(makeSurface(0, 16, 24), nullptr);
    EXPECT_EQ(makeSurface(100000, 16, 24), nullptr);
}

// Only a descriptor that holds what its message claims, that the sender can
// no longer resize, and that is no larger than the frame needs (its pages
// plus one) is mapped: a sparse 1 GiB memfd announced as one frame would
// otherwise cost every reader its size.
TEST(IOSurface, LookupMapsOnlySurfacesSizedForTheirFrame) {
    constexpr off_t FRAME = 2764800;  // 675 pages exactly
    const off_t page = ::sysconf(_SC_PAGESIZE);
    struct Case {
        const char* name;
        off_t size;
        bool sealed;
        uint32_t format;
        bool mapped;
    };
    const Case cases[] = {
        {"exact", FRAME, true, 24, true},
        {"pages plus one", FRAME + page, true, 24, true},
        {"too small", 1000, true, 24, false},
        {"one byte over", FRAME + page + 1, true, 24, false},
        {"sparse gigabyte", off_t(1) << 30, true, 24, false},
        {"not sealed", FRAME, false, 24, false},
        {"unknown format", FRAME, true, 99, false},
    };
    for (auto& c : cases) {
        int fd = ::memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        ASSERT_EQ(::ftruncate(fd, c.size), 0);
        if (c.sealed) {
            ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
        }
        xpc_object_t object = Platform::Xpc::surfaceCreate(fd, {1280, 720, c.format, uint64_t(FRAME)});
        IOSurfaceRef surface = IOSurfaceLookupFromXPCObject(object);
        EXPECT_EQ(surface != nullptr, c.mapped) << c.name;
        if (surface) {
            EXPECT_EQ(IOSurfaceGetAllocSize(surface), size_t(c.size)) << c.name;
            CFRelease(surface);
        }
        xpc_release(object);
        ::close(fd);
    }
    xpc_object_t notASurface = xpc_int64_create(3);
    EXPECT_EQ(IOSurfaceLookupFromXPCObject(notASurface), nullptr);
    xpc_release(notASurface);
}

// The use count shared through the surface: a reader's lock keeps the
// creator from writing, the creator's write keeps readers out, each write
// gives a new seed, rising in the order of writes, and the read locks given
// back since the last write are counted.
TEST(IOSurface, ReadLocksAndWritesExcludeEachOther) {
    IOSurfaceRef first = makeSurface(64, 4, 24);
    IOSurfaceRef second = makeSurface(64, 4, 24);
    xpc_object_t object = IOSurfaceCreateXPCObject(first);
    IOSurfaceRef reader = IOSurfaceLookupFromXPCObject(object);
    xpc_release(object);
    ASSERT_NE(reader, nullptr);

    ASSERT_EQ(IOSurfaceLock(reader, kIOSurfaceLockReadOnly, nullptr), kIOReturnSuccess);
    ASSERT_EQ(IOSurfaceLock(reader, kIOSurfaceLockReadOnly, nullptr), kIOReturnSuccess);
    EXPECT_EQ(IOSurfaceGetUseCount(first), 2);  // seen from the creator's own mapping
    EXPECT_TRUE(IOSurfaceIsInUse(first));
    EXPECT_EQ(IOSurfaceLock(first, 0, nullptr), kIOReturnBusy);
    IOSurfaceUnlock(reader, kIOSurfaceLockReadOnly, nullptr);
    EXPECT_EQ(IOSurfaceLock(first, 0, nullptr), kIOReturnBusy);
    IOSurfaceUnlock(reader, kIOSurfaceLockReadOnly, nullptr);
    IOSurfaceUnlock(reader, kIOSurfaceLockReadOnly, nullptr);  // one too many gives nothing back
    EXPECT_EQ(IOSurfaceGetUseCount(first), 0);
    EXPECT_EQ(QuorIOSurface::finishedReads(first), 2u);  // the copies of this frame done

    ASSERT_EQ(IOSurfaceLock(first, 0, nullptr), kIOReturnSuccess);
    EXPECT_EQ(IOSurfaceLock(reader, kIOSurfaceLockReadOnly, nullptr), kIOReturnBusy);
    EXPECT_EQ(IOSurfaceLock(first, 0, nullptr), kIOReturnBusy);  // one writer at a time
    IOSurfaceUnlock(first, 0, nullptr);
    EXPECT_EQ(QuorIOSurface::finishedReads(reader), 0u);  // a new frame: nobody has copied it
    ASSERT_EQ(IOSurfaceLock(reader, kIOSurfaceLockReadOnly, nullptr), kIOReturnSuccess);
    EXPECT_EQ(QuorIOSurface::finishedReads(first), 0u);  // counted once given back
    IOSurfaceUnlock(reader, kIOSurfaceLockReadOnly, nullptr);
    EXPECT_EQ(QuorIOSurface::finishedReads(first), 1u);
    uint32_t firstSeed = IOSurfaceGetSeed(reader);
    ASSERT_EQ(IOSurfaceLock(second, 0, nullptr), kIOReturnSuccess);
    IOSurfaceUnlock(second, 0, nullptr);
    EXPECT_GT(int32_t(IOSurfaceGetSeed(second) - firstSeed), 0);
    EXPECT_EQ(QuorIOSurface::writerIdentity(reader), QuorIOSurface::writerIdentity(second));
    EXPECT_NE(QuorIOSurface::writerIdentity(reader), 0u);
    EXPECT_EQ(IOSurfaceLock(reader, kIOSurfaceLockReadOnly, nullptr), kIOReturnSuccess);
    IOSurfaceUnlock(reader, kIOSurfaceLockReadOnly, nullptr);
    for (auto s : {first, second, reader})
        CFRelease(s);
}

}  // namespace
