#include "platform/iosurface/internal/ReceivedMappings.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/iosurface/internal/IOSurfaceImpl.h"

namespace QuorIOSurface::detail {

namespace {

// Enough for the memories a writer cycles through while readers hold some of
// its frames, and a demonstration picture besides.
constexpr size_t MAX_KEPT = 4;
constexpr size_t MAX_KEPT_BYTES = size_t(64) << 20;

std::atomic<uint64_t> newMappings{0};

// A description of the same memory that belongs to this process alone, with
// the received one's access mode; -1 where /proc is not there.
int reopen(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return -1;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::open(path, (flags & O_ACCMODE) | O_CLOEXEC);
}

std::shared_ptr<ReceivedMapping> mapAnew(int fd, const struct stat& st, size_t pixelBytes) {
    auto mapping = std::make_shared<ReceivedMapping>();
    void* pixels = ::mmap(nullptr, pixelBytes, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (pixels == MAP_FAILED)
        return nullptr;
    mapping->pixels = pixels;
    mapping->pixelBytes = pixelBytes;
    // Our own surfaces carry their control page right after the pixel pages.
    if (uint64_t(st.st_size) == maxAllocation(pixelBytes)) {
        void* page =
            ::mmap(nullptr, pageSize(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(roundUpToPages(pixelBytes)));
        if (page != MAP_FAILED) {
            auto* control = static_cast<SharedControl*>(page);
            if (control->magic == SharedControl::MAGIC)
                mapping->control = control;
            else
                ::munmap(page, pageSize());
        }
    }
    newMappings.fetch_add(1, std::memory_order_relaxed);
    return mapping;
}

class KeptMappings {
public:
    std::shared_ptr<const ReceivedMapping> find(const struct stat& st, size_t pixelBytes) {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.device == st.st_dev && e.inode == st.st_ino; });
        if (it == entries_.end())
            return nullptr;
        // A kept mapping holds its memory, so an inode seen here is that memory
        // (sealed: its size cannot have changed); described as another frame,
        // it is mapped anew.
        if (it->mapping->pixelBytes != pixelBytes) {
            entries_.erase(it);
            return nullptr;
        }
        std::rotate(entries_.begin(), it, it + 1);
        return entries_.front().mapping;
    }

    void keep(const struct stat& st, std::shared_ptr<const ReceivedMapping> mapping) {
        std::vector<std::shared_ptr<const ReceivedMapping>> dropped;  // unmapped outside the lock
        std::lock_guard lock(mutex_);
        // Another thread may have mapped the same memory meanwhile.
        auto same = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.device == st.st_dev && e.inode == st.st_ino; });
        if (same != entries_.end()) {
            dropped.push_back(std::move(same->mapping));
            entries_.erase(same);
        }
        entries_.insert(entries_.begin(), Entry{st.st_dev, st.st_ino, std::move(mapping)});
        size_t bytes = 0;
        for (auto it = entries_.begin(); it != entries_.end();) {
            bytes += it->mapping->pixelBytes;
            if (it != entries_.begin() && (size_t(it - entries_.begin()) >= MAX_KEPT || bytes > MAX_KEPT_BYTES)) {
                dropped.push_back(std::move(it->mapping));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    struct Entry {
        dev_t device;
        ino_t inode;
        std::shared_ptr<const ReceivedMapping> mapping;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;  // most recently used first
};

KeptMappings& keptMappings() {
    static auto* kept = new KeptMappings;  // never destroyed: surfaces may go after static destruction
    return *kept;
}

}  // namespace

ReceivedMapping::~ReceivedMapping() {
    if (control)
        ::munmap(control, pageSize());
    if (pixels)
        ::munmap(pixels, pixelBytes);
}

std::shared_ptr<const ReceivedMapping> mapReceivedMemory(int fd, const struct stat& st, size_t pixelBytes) {
    if (auto kept = keptMappings().find(st, pixelBytes))
        return kept;
    int own = reopen(fd);
    if (own < 0)
        return mapAnew(fd, st, pixelBytes);  // held with the surface, never kept
    auto mapping = mapAnew(own, st, pixelBytes);
    ::close(own);  // the mappings hold the memory
    if (mapping)
        keptMappings().keep(st, mapping);
    return mapping;
}

uint64_t newReceivedMappingCount() { return newMappings.load(std::memory_order_relaxed); }

}  // namespace QuorIOSurface::detail
