// Counts the allocations of the test program, so a test can show that a path allocates
// nothing. The release goes through a pointer the compiler cannot see through, so it
// does not pair free with new.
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
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
