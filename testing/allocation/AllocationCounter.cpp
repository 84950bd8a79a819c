// The program's global operator new and delete, every replaceable form, all on
// malloc and free. A form left to the C++ runtime (or to a sanitizer's) would
// hand out memory that the replaced deletes free with the wrong allocator, so
// none is left out. The counting costs one relaxed load while no counter lives.
// The class's members live in this file so that a program using a counter
// always links these replacements with it.

#include "testing/allocation/AllocationCounter.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// Constant-initialised: allocations of static constructors come before any other.
constinit std::atomic<int> liveCounters{0};
constinit std::atomic<std::uint64_t> allocationsMade{0};
constinit std::atomic<std::int64_t> heldBytes{0};
constinit std::atomic<std::int64_t> peakHeldBytes{0};

std::int64_t blockSize(void* memory) noexcept { return static_cast<std::int64_t>(malloc_usable_size(memory)); }

void noteAllocation(void* memory) noexcept {
    if (liveCounters.load(std::memory_order_relaxed) == 0)
        return;
    allocationsMade.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t size = blockSize(memory);
    const std::int64_t held = heldBytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = peakHeldBytes.load(std::memory_order_relaxed);
    while (held > peak && !peakHeldBytes.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}

void release(void* memory) noexcept {
    if (!memory)
        return;
    if (liveCounters.load(std::memory_order_relaxed) != 0)
        heldBytes.fetch_sub(blockSize(memory), std::memory_order_relaxed);
    std::free(memory);
}

// nullptr when malloc has nothing.
void* tryAllocate(std::size_t size, std::size_t alignment) noexcept {
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size ? size : 1);
    // aligned_alloc wants a size that is a multiple of the alignment; a size too
    // large to round up cannot be had anyway.
    if (size > std::numeric_limits<std::size_t>::max() - alignment)
        return nullptr;
    return std::aligned_alloc(alignment,
                              std::max<std::size_t>((size + alignment - 1) / alignment * alignment, alignment));
}

// The standard loop: the new-handler may free memory and have the allocation tried again.
void* allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) {
    for (;;) {
        if (void* memory = tryAllocate(size, alignment)) {
            noteAllocation(memory);
            return memory;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* allocateOrNull(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) noexcept {
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

std::size_t alignmentOf(std::align_val_t alignment) noexcept {
    return std::max(static_cast<std::size_t>(alignment), sizeof(void*));
}

}  // namespace

namespace QuorTesting {

AllocationCounter::AllocationCounter() noexcept
    : allocationsAtStart_(allocationsMade.load(std::memory_order_relaxed)),
      bytesAtStart_(heldBytes.load(std::memory_order_relaxed)),
      // An enclosing counter's peak so far, given back when this one ends.
      outerPeak_(peakHeldBytes.exchange(bytesAtStart_, std::memory_order_relaxed)) {
    liveCounters.fetch_add(1, std::memory_order_relaxed);
}

AllocationCounter::~AllocationCounter() {
    liveCounters.fetch_sub(1, std::memory_order_relaxed);
    std::int64_t peak = peakHeldBytes.load(std::memory_order_relaxed);
    while (outerPeak_ > peak && !peakHeldBytes.compare_exchange_weak(peak, outerPeak_, std::memory_order_relaxed)) {
    }
}

std::uint64_t AllocationCounter::allocations() const noexcept {
    return allocationsMade.load(std::memory_order_relaxed) - allocationsAtStart_;
}

std::int64_t AllocationCounter::peakBytes() const noexcept {
    return peakHeldBytes.load(std::memory_order_relaxed) - bytesAtStart_;
}

}  // namespace QuorTesting

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, alignmentOf(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, alignmentOf(alignment)); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, alignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, alignmentOf(alignment));
}

// The replaced operator new allocates with malloc, so free is the matching
// release; GCC cannot see through the replacement and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { release(memory); }
#pragma GCC diagnostic pop
