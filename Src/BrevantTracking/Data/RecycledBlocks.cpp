#include "Src/BrevantTracking/Data/internal/RecycledBlocks.h"

#include <mutex>
#include <new>
#include <vector>

namespace BV::Detail::RecycledBlocks {

namespace {

// The free blocks of one size.
template <std::size_t SIZE>
class Recycler {
public:
    // Never destroyed: blocks may come back while statics are torn down.
    static Recycler& instance() {
        static Recycler* recycler = new Recycler;
        return *recycler;
    }
    void* take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                void* block = free_.back();
                free_.pop_back();
                return block;
            }
        }
        return ::operator new(SIZE, std::align_val_t(ALIGN));
    }
    void give(void* block) noexcept {
        {
            std::lock_guard lock(mutex_);
            // The list's room is reserved, so keeping a block never allocates.
            if (free_.size() < KEPT_PER_SIZE) {
                free_.push_back(block);
                return;
            }
        }
        ::operator delete(block, std::align_val_t(ALIGN));
    }

private:
    Recycler() { free_.reserve(KEPT_PER_SIZE); }
    std::mutex mutex_;
    std::vector<void*> free_;
};

template <std::size_t... LOG2>
struct Classes {
    static void* take(std::size_t index) {
        static void* (*const TAKE[])() = {[] { return Recycler<(std::size_t{1} << LOG2)>::instance().take(); }...};
        return TAKE[index]();
    }
    static void give(std::size_t index, void* block) noexcept {
        static void (*const GIVE[])(void*) noexcept = {
            [](void* b) noexcept { Recycler<(std::size_t{1} << LOG2)>::instance().give(b); }...};
        GIVE[index](block);
    }
};
// 2^5 = SMALLEST_BYTES up to 2^12 = LARGEST_BYTES.
using SizeClasses = Classes<5, 6, 7, 8, 9, 10, 11, 12>;
static_assert(SMALLEST_BYTES == std::size_t{1} << 5 && LARGEST_BYTES == std::size_t{1} << 12);

std::size_t classOf(std::size_t capacity) noexcept {
    std::size_t index = 0;
    for (std::size_t size = SMALLEST_BYTES; size < capacity; size *= 2)
        ++index;
    return index;
}

}  // namespace

std::size_t capacityFor(std::size_t bytes) noexcept {
    if (bytes > LARGEST_BYTES)
        return (bytes + ALIGN - 1) / ALIGN * ALIGN;
    std::size_t size = SMALLEST_BYTES;
    while (size < bytes)
        size *= 2;
    return size;
}

void* take(std::size_t bytes) {
    const std::size_t capacity = capacityFor(bytes);
    if (capacity > LARGEST_BYTES)
        return ::operator new(capacity, std::align_val_t(ALIGN));
    return SizeClasses::take(classOf(capacity));
}

void give(void* block, std::size_t capacity) noexcept {
    if (!block)
        return;
    if (capacity > LARGEST_BYTES)
        ::operator delete(block, std::align_val_t(ALIGN));
    else
        SizeClasses::give(classOf(capacity), block);
}

}  // namespace BV::Detail::RecycledBlocks
