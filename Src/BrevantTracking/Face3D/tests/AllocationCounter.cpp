// Counts the allocations of the test program, so a test can show that a path allocates
// nothing. The release goes through a pointer the compiler cannot see through, so it
// does not pair free with new.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace BV::Testing {
std::atomic<long> allocationCount{0};
}

namespace {
void (*volatile release)(void*) = &std::free;
}

void* operator new(std::size_t size) {
    BV::Testing::allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The aligned forms too: the object model's values and recycled arrays come from them.
void* operator new(std::size_t size, std::align_val_t align) {
    BV::Testing::allocationCount.fetch_add(1, std::memory_order_relaxed);
    const std::size_t alignment = std::max(static_cast<std::size_t>(align), sizeof(void*));
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc(alignment, rounded))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
