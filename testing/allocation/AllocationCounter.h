#pragma once
// Counts the program's allocations, so a test can show that a path allocates
// nothing or holds no more than so much heap at once. Linking
// quor_testing_allocation_counter replaces every form of the global operator
// new and delete of the test program (plain, array, aligned, nothrow, sized)
// and the C allocator's entry points (malloc, calloc, realloc, reallocarray,
// posix_memalign, aligned_alloc, memalign, valloc, pvalloc and free): all of
// them take their memory from the C library's allocator, so a sanitizer sees
// one allocator on both sides. Every thread's allocations count, the pools'
// workers and the shared libraries' too.
//
// Each allocation is also put down to the code that asked for it: the caller
// of operator new or of the C function, or, when that caller is an instance of
// a standard library template (a std::vector growing, which the C++ library
// may hold a copy of), the first caller up the stack that is not one. Code in
// the test program or in a library outside the system's folders (/usr, /lib)
// is the program's own; the rest (the GL driver, OpenBLAS, the C and C++
// libraries for themselves) is not. Under a sanitizer, whose allocator stands
// in for the C library's, the C functions count through the sanitizer's hooks
// in allocations() only, and ownAllocations() counts operator new.

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUOR_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUOR_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace QuorTesting {

// Whether ownAllocations() sees the C allocator's calls (not under a sanitizer).
#if QUOR_SANITIZER_ALLOCATOR
inline constexpr bool OWN_C_ALLOCATIONS_COUNTED = false;
#else
inline constexpr bool OWN_C_ALLOCATIONS_COUNTED = true;
#endif

// Counts from its making to its end. Counters nest: an inner one leaves the
// outer one's counts and peak whole.
class AllocationCounter {
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations of every form since it was made (a realloc that grows or
    // makes a block counts as one).
    std::uint64_t allocations() const noexcept;
    // Of those, the ones the program's own code asked for.
    std::uint64_t ownAllocations() const noexcept;
    // The most heap held at once since it was made, beyond what was held then
    // (blocks as malloc sizes them; a block made before and freed since counts
    // against it).
    std::int64_t peakBytes() const noexcept;
    // The heap held now beyond what was held when it was made: negative when
    // blocks made before it were freed since.
    std::int64_t heldBytes() const noexcept;

private:
    std::uint64_t allocationsAtStart_;
    std::uint64_t ownAtStart_;
    std::int64_t bytesAtStart_;
    std::int64_t outerPeak_;
};

// From its making to its end, the next `count` allocations of this thread through
// the throwing forms of operator new fail with std::bad_alloc (the nothrow forms
// and the C allocator are left alone), so that a test reaches the code that
// handles a failed allocation; with `after`, that many of those allocations are
// served first, so that a test can fail each allocation of a path in turn. An
// inner refusal replaces an outer one for its life; the outer one's counts are
// back afterwards.
class AllocationRefusal {
public:
    explicit AllocationRefusal(std::uint32_t count = 1, std::uint32_t after = 0) noexcept;
    ~AllocationRefusal();
    AllocationRefusal(const AllocationRefusal&) = delete;
    AllocationRefusal& operator=(const AllocationRefusal&) = delete;

    // The refusals still to come.
    std::uint32_t left() const noexcept;

private:
    std::uint32_t outerLeft_;
    std::uint32_t outerPasses_;
};

// The functions (and their libraries) behind the latest of the program's own
// allocations counted by any counter, newest first, at most `most`, one a line:
// what a failing test names. It allocates: call it with no counter alive.
std::string recentOwnAllocationSites(std::size_t most = 8);

// The allocations made by f().
template <class F>
std::uint64_t allocationsOf(F&& f) {
    AllocationCounter counter;
    f();
    return counter.allocations();
}

// The allocations the program's own code made in f() (those of the GL driver,
// OpenBLAS and other system libraries for themselves left out).
template <class F>
std::uint64_t ownAllocationsOf(F&& f) {
    AllocationCounter counter;
    f();
    return counter.ownAllocations();
}

// The most heap f() holds at once beyond what was held before it.
template <class F>
std::int64_t peakHeapOf(F&& f) {
    AllocationCounter counter;
    f();
    return counter.peakBytes();
}

}  // namespace QuorTesting
