// Memory behind the surfaces a process creates: it backs later surfaces only
// once every holder, here or in another process, has let go, and receivers
// read later surfaces in it through the mappings they kept.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/iosurface/IOSurface.h"
#include "platform/xpc/XpcLinux.h"

namespace {

constexpr int32_t W = 320, H = 180;
constexpr size_t BYTES = size_t(W) * H * 3;

IOSurfaceRef makeSurface() {
    int32_t values[] = {W, H, 24};
    CFNumberRef numbers[3];
    for (int i = 0; i < 3; ++i)
        numbers[i] = CFNumberCreate(nullptr, kCFNumberSInt32Type, &values[i]);
    const void* keys[] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfacePixelFormat};
    CFDictionaryRef props =
        CFDictionaryCreate(nullptr, keys, reinterpret_cast<const void**>(numbers), 3, nullptr, nullptr);
    IOSurfaceRef s = IOSurfaceCreate(props);
    CFRelease(props);
    for (auto n : numbers)
        CFRelease(n);
    return s;
}

// A new surface holding `value` in every byte, as the writer sends it: its
// message value, the creator's own reference already let go.
xpc_object_t sendFrame(uint8_t value) {
    IOSurfaceRef s = makeSurface();
    if (!s)
        return nullptr;
    IOSurfaceLock(s, 0, nullptr);
    std::memset(IOSurfaceGetBaseAddress(s), value, BYTES);
    IOSurfaceUnlock(s, 0, nullptr);
    xpc_object_t object = IOSurfaceCreateXPCObject(s);
    CFRelease(s);
    return object;
}

ino_t inodeOf(xpc_object_t object) {
    struct stat st {};
    return ::fstat(Platform::Xpc::surfaceGetFd(object), &st) == 0 ? st.st_ino : 0;
}

bool holdsOnly(IOSurfaceRef received, uint8_t value) {
    if (!received || IOSurfaceLock(received, kIOSurfaceLockReadOnly, nullptr) != kIOReturnSuccess)
        return false;
    auto* bytes = static_cast<const uint8_t*>(IOSurfaceGetBaseAddress(received));
    bool same = true;
    for (size_t i = 0; i < BYTES && same; ++i)
        same = bytes[i] == value;
    IOSurfaceUnlock(received, kIOSurfaceLockReadOnly, nullptr);
    return same;
}

// Frames through a writer and a reader that lets each go once copied: after
// the first frames neither side allocates or maps memory again.
TEST(SurfaceMemory, SteadyFramesNeedNoNewMemoryNorNewMappings) {
    auto frame = [](int n) {
        xpc_object_t object = sendFrame(uint8_t(n));
        IOSurfaceRef received = object ? IOSurfaceLookupFromXPCObject(object) : nullptr;
        xpc_release(object);  // delivered
        bool ok = holdsOnly(received, uint8_t(n));
        if (received)
            CFRelease(received);
        return ok;
    };
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(frame(n));
    const uint64_t fresh = QuorIOSurface::freshMemoryCount(), mapped = QuorIOSurface::newMappingCount();
    for (int n = 3; n < 60; ++n)
        ASSERT_TRUE(frame(n)) << n;
    EXPECT_EQ(QuorIOSurface::freshMemoryCount() - fresh, 0u);
    EXPECT_EQ(QuorIOSurface::newMappingCount() - mapped, 0u);
}

// Runs `hold` in a child process, which keeps what it made until told to let
// go; it exits 0 when the frame's bytes never changed meanwhile.
struct Child {
    pid_t pid = -1;
    int go = -1;
    bool letGo() {
        char c = 1;
        if (::write(go, &c, 1) != 1)
            return false;
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(go);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

Child inChild(xpc_object_t object, uint8_t value, bool maps) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[1]);
        IOSurfaceRef received = maps ? IOSurfaceLookupFromXPCObject(object) : nullptr;
        if (maps)
            xpc_release(object);  // only the mapping holds it now
        char c;
        (void)!::read(pipeFds[0], &c, 1);
        if (!maps)
            received = IOSurfaceLookupFromXPCObject(object);  // mapped only now
        ::_exit(holdsOnly(received, value) ? 0 : 1);
    }
    ::close(pipeFds[0]);
    return {pid, pipeFds[1]};
}

// However the frame is held (a reference in this process, a mapping or a
// descriptor in another, a message still queued on a socket), its memory backs
// no later surface and its bytes stay as they were; once let go, it does.
TEST(SurfaceMemory, MemoryIsReusedOnlyOnceEveryHolderLetGo) {
    struct Case {
        const char* name;
        // Takes the frame's message value (and its release) and gives back what lets go of it.
        std::function<std::function<bool()>(xpc_object_t)> hold;
    };
    const uint8_t HELD = 0xAB;
    const Case cases[] = {
        {"a reference in this process",
         [&](xpc_object_t object) -> std::function<bool()> {
             IOSurfaceRef received = IOSurfaceLookupFromXPCObject(object);
             xpc_release(object);
             return [=] {
                 bool same = holdsOnly(received, HELD);
                 CFRelease(received);
                 return same;
             };
         }},
        {"a mapping in another process",
         [&](xpc_object_t object) -> std::function<bool()> {
             Child child = inChild(object, HELD, true);
             xpc_release(object);
             return [=]() mutable { return child.pid > 0 && child.letGo(); };
         }},
        {"a descriptor in another process",
         [&](xpc_object_t object) -> std::function<bool()> {
             Child child = inChild(object, HELD, false);
             xpc_release(object);
             return [=]() mutable { return child.pid > 0 && child.letGo(); };
         }},
        {"a message on a socket",
         [&](xpc_object_t object) -> std::function<bool()> {
             int pair[2];
             if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
                 return [] { return false; };
             int fd = Platform::Xpc::surfaceGetFd(object);
             char byte = 0;
             iovec iov{&byte, 1};
             alignas(cmsghdr) char control[CMSG_SPACE(sizeof fd)] = {};
             msghdr m{};
             m.msg_iov = &iov;
             m.msg_iovlen = 1;
             m.msg_control = control;
             m.msg_controllen = sizeof control;
             cmsghdr* c = CMSG_FIRSTHDR(&m);
             c->cmsg_level = SOL_SOCKET;
             c->cmsg_type = SCM_RIGHTS;
             c->cmsg_len = CMSG_LEN(sizeof fd);
             std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
             bool sent = ::sendmsg(pair[0], &m, 0) == 1;
             xpc_release(object);
             return [=] {
                 ::close(pair[0]);
                 ::close(pair[1]);  // the queued message and its descriptor go with the socket
                 return sent;
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xpc_object_t object = sendFrame(HELD);
        ASSERT_NE(object, nullptr);
        const ino_t held = inodeOf(object);
        auto letGo = c.hold(object);
        // Frames go on meanwhile, each let go at once, and the writer holds several at a time too.
        for (int n = 0; n < 4; ++n) {
            std::vector<xpc_object_t> frames;
            for (int k = 0; k <= n; ++k) {
                frames.push_back(sendFrame(uint8_t(n)));
                ASSERT_NE(frames.back(), nullptr);
                EXPECT_NE(inodeOf(frames.back()), held);
            }
            for (auto f : frames)
                xpc_release(f);
        }
        EXPECT_TRUE(letGo()) << "the held frame's bytes changed";
        // Let go: among the next frames (all held, so that every free memory is taken) is the held one's memory.
        std::vector<xpc_object_t> frames;
        std::set<ino_t> inodes;
        for (int k = 0; k < 6; ++k) {
            frames.push_back(sendFrame(1));
            inodes.insert(inodeOf(frames.back()));
        }
        EXPECT_TRUE(inodes.count(held));
        for (auto f : frames)
            xpc_release(f);
    }
}

}  // namespace
