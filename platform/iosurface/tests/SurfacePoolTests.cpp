// The writer's surface pool and the reader's kept mappings, with writer and
// reader in one process as two mappings of each surface (as two processes
// would have them).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/iosurface/SurfaceCache.h"
#include "platform/iosurface/SurfacePool.h"
#include "platform/xpc/XpcLinux.h"

namespace {

using namespace std::chrono_literals;
using QuorIOSurface::SurfaceCache;
using QuorIOSurface::SurfacePool;
using Clock = SurfacePool::Clock;

constexpr uint32_t W = 64, H = 8;
constexpr size_t BYTES = W * H * 3;

// Writes a taken surface full of one byte value and publishes it.
void fill(IOSurfaceRef surface, uint8_t value) {
    std::memset(IOSurfaceGetBaseAddress(surface), value, BYTES);
    IOSurfaceUnlock(surface, 0, nullptr);
}

// What a reader receives for a surface: its own mapping, through the cache.
IOSurfaceRef receive(SurfaceCache& cache, IOSurfaceRef sent) {
    xpc_object_t object = IOSurfaceCreateXPCObject(sent);
    IOSurfaceRef received = cache.lookup(object);
    xpc_release(object);
    return received;
}

TEST(SurfacePool, IdleSurfacesAreReusedOldestFirstAndTheirMappingsKept) {
    SurfacePool pool(W, H, 24, {3, 100ms, 1s});
    pool.setReaderCount(2);
    SurfaceCache cache;
    auto t = Clock::now();
    std::vector<IOSurfaceRef> taken;
    for (int i = 0; i < 6; ++i, t += 40ms) {  // frames every 40 ms
        IOSurfaceRef s = pool.take(t);
        ASSERT_NE(s, nullptr);
        fill(s, uint8_t(i));
        taken.push_back(s);
        CFRelease(s);
    }
    // Three surfaces cycle: the fourth frame reuses the first, sent 120 ms before.
    EXPECT_EQ(pool.size(), 3u);
    EXPECT_EQ(taken[3], taken[0]);
    EXPECT_EQ(taken[4], taken[1]);
    EXPECT_EQ(taken[5], taken[2]);

    IOSurfaceRef a = receive(cache, taken[0]);
    IOSurfaceRef b = receive(cache, taken[0]);
    IOSurfaceRef c = receive(cache, taken[1]);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a, b);  // the same mapping, not a new one per frame
    EXPECT_NE(a, c);
    EXPECT_EQ(static_cast<const uint8_t*>(IOSurfaceGetBaseAddress(a))[BYTES - 1], 3);
    EXPECT_EQ(cache.size(), 2u);
    for (auto s : {a, b, c})
        CFRelease(s);
}

// With at most one reader the surface written last comes back as soon as
// its frame is copied; a frame not yet copied is kept for its reader, and
// surfaces that several readers copied rotate.
TEST(SurfacePool, TheLastSurfaceComesBackOnceEveryReaderCopiedIt) {
    struct Case {
        size_t readers;
        int copies;
        bool sameSurface;
    };
    const Case cases[] = {
        {0, 0, true},   // nobody reads: one surface does
        {1, 1, true},   // its one reader is done
        {1, 0, false},  // still on its way to its reader
        {2, 2, false},  // in the caches of two readers: the pool rotates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.readers << " readers, " << c.copies << " copies");
        SurfacePool pool(W, H, 24, {3, 1h, 1s});  // the oldest is never idle long enough
        pool.setReaderCount(c.readers);
        SurfaceCache cache;
        IOSurfaceRef first = pool.take();
        ASSERT_NE(first, nullptr);
        fill(first, 1);
        IOSurfaceRef received = receive(cache, first);
        ASSERT_NE(received, nullptr);
        CFRelease(first);  // sent: the pool's own again
        for (int i = 0; i < c.copies; ++i) {
            ASSERT_EQ(IOSurfaceLock(received, kIOSurfaceLockReadOnly, nullptr), kIOReturnSuccess);
            IOSurfaceUnlock(received, kIOSurfaceLockReadOnly, nullptr);
        }
        IOSurfaceRef next = pool.take();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next == first, c.sameSurface);
        EXPECT_EQ(pool.size(), c.sameSurface ? 1u : 2u);
        fill(next, 2);
        CFRelease(next);
        CFRelease(received);
    }
}

TEST(SurfacePool, ASurfaceInUseIsNeverTakenAndOneHeldTooLongIsRetired) {
    SurfacePool pool(W, H, 24, {2, 0ms, 1s});
    SurfaceCache cache;
    auto t = Clock::now();
    IOSurfaceRef first = pool.take(t);
    fill(first, 1);
    IOSurfaceRef held = receive(cache, first);
    ASSERT_EQ(IOSurfaceLock(held, kIOSurfaceLockReadOnly, nullptr), kIOReturnSuccess);  // a reader copies
    CFRelease(first);

    // Only the other surface comes back while the first is read.
    for (int i = 0; i < 4; ++i) {
        t += 100ms;
        IOSurfaceRef s = pool.take(t);
        ASSERT_NE(s, nullptr);
        EXPECT_NE(s, first);
        fill(s, 2);
        CFRelease(s);
    }
    // A surface the caller has not given back is in use too: with both taken
    // and the pool full there is none.
    IOSurfaceRef other = pool.take(t);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(pool.take(t), nullptr);
    fill(other, 2);
    CFRelease(other);

    // Held past the limit (a reader stalled or died): retired, replaced, never written.
    t += 1s;
    IOSurfaceRef s = pool.take(t);
    ASSERT_NE(s, nullptr);
    fill(s, 3);
    CFRelease(s);
    EXPECT_EQ(pool.retired(), 1u);
    EXPECT_LE(pool.size(), 2u);
    for (int i = 0; i < 4; ++i) {
        t += 100ms;
        IOSurfaceRef next = pool.take(t);
        ASSERT_NE(next, nullptr);
        fill(next, 4);
        CFRelease(next);
    }
    auto* bytes = static_cast<const uint8_t*>(IOSurfaceGetBaseAddress(held));
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[BYTES - 1], 1);
    IOSurfaceUnlock(held, kIOSurfaceLockReadOnly, nullptr);
    CFRelease(held);
}

// A reader that holds frames while the writer runs ahead as fast as it can:
// no byte of a frame changes while it is held, and the pool stays bounded,
// whichever surface the pool picks for the reader count it was told.
class SurfacePoolUnderAHoldingReader : public testing::TestWithParam<size_t> {};

TEST_P(SurfacePoolUnderAHoldingReader, AFrameIsNeverOverwrittenWhileAReaderHoldsIt) {
    SurfacePool pool(W, H, 24, {4, 0ms, 1s});
    pool.setReaderCount(GetParam());
    std::atomic<bool> done{false};
    std::atomic<int> checked{0}, torn{0};
    std::atomic<xpc_object_t> latest{nullptr};
    std::thread reader([&] {
        SurfaceCache cache;
        while (!done || checked < 50) {
            xpc_object_t object = latest.exchange(nullptr);
            if (!object) {
                std::this_thread::yield();
                continue;
            }
            IOSurfaceRef s = cache.lookup(object);
            xpc_release(object);
            if (s && IOSurfaceLock(s, kIOSurfaceLockReadOnly, nullptr) == kIOReturnSuccess) {
                auto* bytes = static_cast<const uint8_t*>(IOSurfaceGetBaseAddress(s));
                uint8_t value = bytes[0];
                for (int pass = 0; pass < 20; ++pass)  // held across many writes
                    for (size_t i = 0; i < BYTES; ++i)
                        if (bytes[i] != value) {
                            ++torn;
                            break;
                        }
                IOSurfaceUnlock(s, kIOSurfaceLockReadOnly, nullptr);
                ++checked;
            }
            if (s)
                CFRelease(s);
        }
    });
    std::set<IOSurfaceRef> seen;
    for (int frame = 0; frame < 3000 || checked < 50; ++frame) {
        IOSurfaceRef s = pool.take();
        if (!s)
            continue;
        seen.insert(s);
        fill(s, uint8_t(frame));
        xpc_object_t object = IOSurfaceCreateXPCObject(s);
        CFRelease(s);
        if (xpc_object_t stale = latest.exchange(object))
            xpc_release(stale);
    }
    done = true;
    reader.join();
    if (xpc_object_t stale = latest.exchange(nullptr))
        xpc_release(stale);
    EXPECT_EQ(torn, 0);
    EXPECT_GE(checked, 50);
    EXPECT_LE(pool.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(ReaderCounts, SurfacePoolUnderAHoldingReader,
                         testing::Values(size_t(0), size_t(1), size_t(2)));

TEST(SurfaceCache, KeepsTheMostRecentlySeenAndChecksEveryNewSurface) {
    SurfaceCache cache(2);
    SurfacePool pool(W, H, 24, {3, 1h, 1s});  // a new surface for each take
    IOSurfaceRef s[3];
    for (auto& surface : s) {
        surface = pool.take();
        fill(surface, 9);
    }
    IOSurfaceRef r0 = receive(cache, s[0]);
    IOSurfaceRef r1 = receive(cache, s[1]);
    IOSurfaceRef r2 = receive(cache, s[2]);  // s[0] is let go
    IOSurfaceRef again = receive(cache, s[0]);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_NE(again, r0);  // mapped anew
    EXPECT_EQ(receive(cache, s[2]), r2);
    CFRelease(r2);

    // The same descriptor described as another frame is not the kept mapping.
    xpc_object_t honest = IOSurfaceCreateXPCObject(s[2]);
    xpc_object_t lying = Platform::Xpc::surfaceCreate(Platform::Xpc::surfaceGetFd(honest), {W / 2, H, 24, 0});
    xpc_release(honest);
    IOSurfaceRef other = cache.lookup(lying);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, r2);
    EXPECT_EQ(IOSurfaceGetWidth(other), W / 2);
    xpc_release(lying);

    int unsealed = ::memfd_create("t", MFD_CLOEXEC);
    ASSERT_EQ(::ftruncate(unsealed, BYTES), 0);
    xpc_object_t object = Platform::Xpc::surfaceCreate(unsealed, {W, H, 24, BYTES});
    EXPECT_EQ(cache.lookup(object), nullptr);
    xpc_release(object);
    ::close(unsealed);
    for (auto x : {r0, r1, r2, again, other, s[0], s[1], s[2]})
        CFRelease(x);
}

// The cache holds one reference to each mapping it keeps, and lets it go when the
// mapping is evicted and when the cache goes: a reader's mappings end with it.
TEST(SurfaceCache, LetsGoOfEvictedMappingsAndOfEveryKeptOneWhenItGoes) {
    SurfacePool pool(W, H, 24, {3, 1h, 1s});
    IOSurfaceRef s[3];
    for (auto& surface : s) {
        surface = pool.take();
        fill(surface, 5);
    }
    IOSurfaceRef r[3];
    {
        SurfaceCache cache(2);
        r[0] = receive(cache, s[0]);
        r[1] = receive(cache, s[1]);
        EXPECT_EQ(CFGetRetainCount(r[0]), 2) << "the cache's and the caller's";
        r[2] = receive(cache, s[2]);
        EXPECT_EQ(CFGetRetainCount(r[0]), 1) << "evicted";
        IOSurfaceRef hit = receive(cache, s[1]);
        ASSERT_EQ(hit, r[1]);
        CFRelease(hit);
        EXPECT_EQ(CFGetRetainCount(r[1]), 2);
    }
    for (IOSurfaceRef received : r) {
        EXPECT_EQ(CFGetRetainCount(received), 1) << "only the caller's is left";
        CFRelease(received);
    }
    for (IOSurfaceRef sent : s)
        CFRelease(sent);
}

}  // namespace
