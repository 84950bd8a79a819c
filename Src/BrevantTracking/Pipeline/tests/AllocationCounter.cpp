// Counts the allocations of the test program, so a test can show that a path allocates
// nothing.
#include <atomic>
#include <cstdlib>
#include <new>

namespace BV::Testing {
std::atomic<long> allocationCount{0};
}

void* operator new(std::size_t size) {
    BV::Testing::allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
