#include "platform/iosurface/internal/SurfaceMemory.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

namespace QuorIOSurface::detail {

namespace {

constexpr unsigned SEALS = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
// Freed memory kept for later surfaces: a few frames' worth, so that a writer
// whose readers hold some frames a while still finds one nobody holds.
constexpr size_t MAX_KEPT = 6;
constexpr size_t MAX_KEPT_BYTES = size_t(96) << 20;

std::atomic<uint64_t> freshCount{0};

void release(SurfaceMemory& memory) {
    if (memory.base != MAP_FAILED)
        ::munmap(memory.base, memory.size);
    if (memory.fd >= 0)
        ::close(memory.fd);
    memory = {};
}

flock lockedByte(short type) {
    flock l{};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 1;
    return l;
}

// Whether a sent descriptor of this memory is still open or mapped anywhere
// (also when the question cannot be answered).
bool heldElsewhere(int fd) {
    flock l = lockedByte(F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &l) != 0 || l.l_type != F_UNLCK;
}

class FreedMemory {
public:
    SurfaceMemory take(size_t size) {
        std::lock_guard lock(mutex_);
        // The most recently freed that nobody holds: a writer then cycles
        // through as few memories as its readers' holds allow, and so its
        // readers through as few kept mappings.
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->size != size || heldElsewhere(it->fd))
                continue;
            SurfaceMemory memory = *it;
            kept_.erase(it);
            bytes_ -= memory.size;
            return memory;
        }
        return {};
    }

    void give(SurfaceMemory memory) {
        std::vector<SurfaceMemory> dropped;
        {
            std::lock_guard lock(mutex_);
            kept_.push_front(memory);
            bytes_ += memory.size;
            while (kept_.size() > MAX_KEPT || (bytes_ > MAX_KEPT_BYTES && kept_.size() > 1)) {
                dropped.push_back(kept_.back());
                bytes_ -= kept_.back().size;
                kept_.pop_back();
            }
        }
        for (auto& m : dropped)
            release(m);  // outside the lock: unmapping takes a while
    }

private:
    std::mutex mutex_;
    std::deque<SurfaceMemory> kept_;  // most recently freed first
    size_t bytes_ = 0;
};

// This process's descriptor folder, kept open: a path from the root walks
// "/proc" and "/proc/self" again for every surface. Opened again in a forked
// child, whose descriptors the parent's folder does not list.
int ownDescriptorFolder() {
    static std::mutex mutex;
    static int folder = -1;
    static pid_t owner = 0;
    std::lock_guard lock(mutex);
    const pid_t self = ::getpid();
    if (folder < 0 || owner != self) {
        if (folder >= 0)
            ::close(folder);
        folder = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
        owner = self;
    }
    return folder;
}

FreedMemory& freedMemory() {
    static auto* freed = new FreedMemory;  // never destroyed: surfaces may go after static destruction
    return *freed;
}

}  // namespace

SurfaceMemory takeSurfaceMemory(size_t size) {
    if (SurfaceMemory reused = freedMemory().take(size))
        return reused;
    SurfaceMemory memory;
    memory.size = size;
    memory.fd = ::memfd_create("quor-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memory.fd < 0 || ::ftruncate(memory.fd, off_t(size)) != 0 || ::fcntl(memory.fd, F_ADD_SEALS, SEALS) != 0) {
        release(memory);
        return {};
    }
    memory.base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, memory.fd, 0);
    if (memory.base == MAP_FAILED) {
        release(memory);
        return {};
    }
    memory.reusable = true;
    freshCount.fetch_add(1, std::memory_order_relaxed);
    return memory;
}

int openSentDescriptor(SurfaceMemory& memory) {
    if (memory.reusable) {
        char name[16];
        std::snprintf(name, sizeof name, "%d", memory.fd);
        const int folder = ownDescriptorFolder();
        int sent = folder >= 0 ? ::openat(folder, name, O_RDWR | O_CLOEXEC) : -1;
        flock l = lockedByte(F_RDLCK);
        if (sent >= 0 && ::fcntl(sent, F_OFD_SETLK, &l) == 0)
            return sent;
        if (sent >= 0)
            ::close(sent);
        memory.reusable = false;  // its holders could not be told apart from the creator
    }
    return ::fcntl(memory.fd, F_DUPFD_CLOEXEC, 0);
}

void giveBackSurfaceMemory(SurfaceMemory memory) {
    if (memory.reusable)
        freedMemory().give(memory);
    else
        release(memory);
}

uint64_t freshSurfaceMemoryCount() { return freshCount.load(std::memory_order_relaxed); }

}  // namespace QuorIOSurface::detail
