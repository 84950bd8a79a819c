#pragma once
// Counts the program's C++ allocations, so a test can show that a path
// allocates nothing or holds no more than so much heap at once. Linking
// quor_testing_allocation_counter replaces every form of the global operator
// new and delete of the test program (plain, array, aligned, nothrow, sized):
// all of them take their memory from malloc, so a sanitizer sees one allocator
// on both sides. Every thread's allocations count, the pools' workers too.

#include <cstdint>

namespace QuorTesting {

// Counts from its making to its end. Counters nest: an inner one leaves the
// outer one's count and peak whole.
class AllocationCounter {
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Calls of operator new since it was made.
    std::uint64_t allocations() const noexcept;
    // The most heap held at once since it was made, beyond what was held then
    // (blocks as malloc sizes them; a block made before and freed since counts
    // against it).
    std::int64_t peakBytes() const noexcept;

private:
    std::uint64_t allocationsAtStart_;
    std::int64_t bytesAtStart_;
    std::int64_t outerPeak_;
};

// The allocations made by f().
template <class F>
std::uint64_t allocationsOf(F&& f) {
    AllocationCounter counter;
    f();
    return counter.allocations();
}

// The most heap f() holds at once beyond what was held before it.
template <class F>
std::int64_t peakHeapOf(F&& f) {
    AllocationCounter counter;
    f();
    return counter.peakBytes();
}

}  // namespace QuorTesting
