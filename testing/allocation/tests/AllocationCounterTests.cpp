// The counting operator new and delete and C allocator: every form counts once
// and is freed by its partners (a sanitizer reports any pair it sees on two
// allocators), every thread counts, counters nest, the peak is the heap held at
// once, an allocation a system library makes for itself is not the program's, and
// a refusal turns down the allocations it is asked to.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "testing/allocation/AllocationCounter.h"

#if !__cpp_sized_deallocation
// <new> declares the sized forms only where the compiler calls them (clang leaves
// them off); the libraries GCC built call them all the same.
void operator delete(void* memory, std::size_t size) noexcept;
void operator delete[](void* memory, std::size_t size) noexcept;
void operator delete(void* memory, std::size_t size, std::align_val_t alignment) noexcept;
void operator delete[](void* memory, std::size_t size, std::align_val_t alignment) noexcept;
#endif

namespace {

using QuorTesting::AllocationCounter;

constexpr std::size_t SIZE = 40;
constexpr std::align_val_t WIDE{64};

// Keeps the optimiser from dropping a new and delete pair it can see whole.
void* kept(void* memory) {
    asm volatile("" : "+r"(memory) : : "memory");
    return memory;
}
char* keptText(char* memory) { return static_cast<char*>(kept(memory)); }

TEST(AllocationCounter, CountsEveryFormOnceAndFreesItWithItsPartners) {
    struct Case {
        const char* form;
        std::size_t alignment;
        void* (*make)();
        void (*release)(void*);
    };
    const Case cases[] = {
        {"plain", 1, [] { return ::operator new(SIZE); }, [](void* p) { ::operator delete(p); }},
        {"plain, sized delete", 1, [] { return ::operator new(SIZE); }, [](void* p) { ::operator delete(p, SIZE); }},
        {"array", 1, [] { return ::operator new[](SIZE); }, [](void* p) { ::operator delete[](p); }},
        {"array, sized delete", 1, [] { return ::operator new[](SIZE); },
         [](void* p) { ::operator delete[](p, SIZE); }},
        {"nothrow", 1, [] { return ::operator new(SIZE, std::nothrow); },
         [](void* p) { ::operator delete(p, std::nothrow); }},
        {"nothrow, plain delete", 1, [] { return ::operator new(SIZE, std::nothrow); },
         [](void* p) { ::operator delete(p); }},
        {"nothrow array", 1, [] { return ::operator new[](SIZE, std::nothrow); },
         [](void* p) { ::operator delete[](p, std::nothrow); }},
        {"nothrow array, plain delete", 1, [] { return ::operator new[](SIZE, std::nothrow); },
         [](void* p) { ::operator delete[](p); }},
        {"aligned", 64, [] { return ::operator new(SIZE, WIDE); }, [](void* p) { ::operator delete(p, WIDE); }},
        {"aligned, sized delete", 64, [] { return ::operator new(SIZE, WIDE); },
         [](void* p) { ::operator delete(p, SIZE, WIDE); }},
        {"aligned array", 64, [] { return ::operator new[](SIZE, WIDE); },
         [](void* p) { ::operator delete[](p, WIDE); }},
        {"aligned array, sized delete", 64, [] { return ::operator new[](SIZE, WIDE); },
         [](void* p) { ::operator delete[](p, SIZE, WIDE); }},
        {"aligned nothrow", 64, [] { return ::operator new(SIZE, WIDE, std::nothrow); },
         [](void* p) { ::operator delete(p, WIDE, std::nothrow); }},
        {"aligned nothrow array", 64, [] { return ::operator new[](SIZE, WIDE, std::nothrow); },
         [](void* p) { ::operator delete[](p, WIDE, std::nothrow); }},
    };
    for (const Case& c : cases) {
        AllocationCounter counter;
        void* memory = kept(c.make());
        ASSERT_NE(memory, nullptr) << c.form;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % c.alignment, 0u) << c.form;
        EXPECT_EQ(counter.allocations(), 1u) << c.form;
        EXPECT_GE(counter.peakBytes(), std::int64_t{SIZE}) << c.form;
        c.release(memory);
        EXPECT_EQ(counter.allocations(), 1u) << c.form;
    }
}

// The C allocator's forms, called from the program: each counts once, as the
// program's own, and its block is freed by free.
TEST(AllocationCounter, CountsEveryFormOfTheCAllocatorOnce) {
    struct Case {
        const char* form;
        std::size_t alignment;
        void* (*make)();
    };
    const Case cases[] = {
        {"malloc", 1, [] { return std::malloc(SIZE); }},
        {"calloc", 1, [] { return std::calloc(4, SIZE / 4); }},
        {"realloc of none", 1, [] { return std::realloc(nullptr, SIZE); }},
        {"reallocarray of none", 1, [] { return reallocarray(nullptr, 4, SIZE / 4); }},
        {"posix_memalign", 64,
         [] {
             void* memory = nullptr;
             return posix_memalign(&memory, 64, SIZE) == 0 ? memory : nullptr;
         }},
        {"aligned_alloc", 64, [] { return std::aligned_alloc(64, 64); }},
        {"memalign", 64, [] { return memalign(64, SIZE); }},
        {"valloc", 4096, [] { return valloc(SIZE); }},
        {"pvalloc", 4096, [] { return pvalloc(SIZE); }},
    };
    for (const Case& c : cases) {
        AllocationCounter counter;
        void* memory = kept(c.make());
        ASSERT_NE(memory, nullptr) << c.form;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % c.alignment, 0u) << c.form;
        EXPECT_EQ(counter.allocations(), 1u) << c.form;
        if (QuorTesting::OWN_C_ALLOCATIONS_COUNTED) {
            EXPECT_EQ(counter.ownAllocations(), 1u) << c.form;
        }
        EXPECT_GE(counter.peakBytes(), std::int64_t{SIZE}) << c.form;
        std::free(memory);
        EXPECT_EQ(counter.allocations(), 1u) << c.form;
    }
}

// A realloc that grows a block counts as an allocation, and the heap held
// follows the block, not both.
TEST(AllocationCounter, CountsAReallocThatGrowsABlock) {
    constexpr std::size_t BLOCK = 1 << 20;
    void* memory = kept(std::malloc(SIZE));
    AllocationCounter counter;
    memory = kept(std::realloc(memory, BLOCK));
    ASSERT_NE(memory, nullptr);
    memory = kept(std::realloc(memory, 2 * BLOCK));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(counter.allocations(), 2u);
    EXPECT_GE(counter.peakBytes(), std::int64_t{2 * BLOCK});
    EXPECT_LT(counter.peakBytes(), std::int64_t{3 * BLOCK});
    EXPECT_GT(counter.heldBytes(), std::int64_t{BLOCK});
    std::free(memory);
    // The small block made before the counter went too, and counts against it.
    EXPECT_LT(counter.heldBytes(), 0);
    EXPECT_GE(counter.heldBytes(), -std::int64_t{BLOCK});
    if (QuorTesting::OWN_C_ALLOCATIONS_COUNTED) {
        // (The sanitizers' allocator reports a bad alignment as an error of its own.)
        void* aligned = nullptr;
        EXPECT_EQ(posix_memalign(&aligned, 3, SIZE), EINVAL);
    }
    EXPECT_EQ(counter.allocations(), 2u);
}

// The C library's strdup allocates for itself: counted, but not as the
// program's own. A std::string growing is the program's own wherever the C++
// library holds the template's instance.
TEST(AllocationCounter, PutsEachAllocationDownToTheCodeThatAskedForIt) {
    AllocationCounter counter;
    char* copy = keptText(strdup("a text the C library copies"));
    EXPECT_EQ(counter.allocations(), 1u);
    EXPECT_EQ(counter.ownAllocations(), 0u);
    std::free(copy);
    std::string text;
    text.assign(200, 'x');
    EXPECT_EQ(counter.allocations(), 2u);
    EXPECT_EQ(counter.ownAllocations(), 1u) << text.size();
}

[[gnu::noinline]] void* allocateInANamedFunction() { return kept(::operator new(SIZE)); }
// The stream's buffer grows in the C++ library's instance of the string buffer template.
[[gnu::noinline]] void writeInANamedFunction(std::ostringstream& out) {
    static const std::string_view TEXT(
        "a text longer than the string buffer's first block, so that it grows in the library's own code");
    for (int i = 0; i < 4; ++i)
        out << TEXT;
}

// A failing test names the code behind the latest own allocations: the function
// that asked, or for a standard template the program's code above it.
TEST(AllocationCounter, NamesTheCodeBehindTheLatestOwnAllocations) {
    void* block = nullptr;
    std::ostringstream out;
    {
        AllocationCounter counter;
        block = allocateInANamedFunction();
        writeInANamedFunction(out);
    }
    ::operator delete(block);
    const std::string sites = QuorTesting::recentOwnAllocationSites(2);
    const std::size_t newline = sites.find('\n');
    ASSERT_NE(newline, std::string::npos) << sites;
    EXPECT_NE(sites.substr(0, newline).find("writeInANamedFunction"), std::string::npos) << sites;
    EXPECT_NE(sites.find("allocateInANamedFunction", newline), std::string::npos) << sites;
    EXPECT_EQ(QuorTesting::recentOwnAllocationSites(0), "");
}

// A size that cannot be rounded up to the alignment is refused, never served
// by a small block.
TEST(AllocationCounter, AnAlignedSizeTooLargeToRoundUpIsRefused) {
    // Volatile: the compiler would refuse the call it sees.
    volatile std::size_t requested = std::numeric_limits<std::size_t>::max() - 8;
    const std::size_t tooLarge = requested;
    AllocationCounter counter;
    EXPECT_EQ(::operator new(tooLarge, WIDE, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](tooLarge, WIDE, std::nothrow), nullptr);
    EXPECT_EQ(counter.allocations(), 0u);
    // The C++ runtime allocates the thrown error for itself.
    EXPECT_THROW(kept(::operator new(tooLarge, WIDE)), std::bad_alloc);
    EXPECT_EQ(counter.ownAllocations(), 0u);
}

// A shared object's calls reach the program's operator new too: the C++
// library allocates this message itself.
TEST(AllocationCounter, CountsTheAllocationsOfSharedLibraries) {
    AllocationCounter counter;
    const std::runtime_error error("a message too long to be kept inside the error object");
    EXPECT_GE(counter.allocations(), 1u) << error.what();
}

TEST(AllocationCounter, CountsTheAllocationsOfOtherThreads) {
    std::atomic<bool> started{false};
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        started = true;
        while (!go.load())
            std::this_thread::yield();
        ::operator delete(kept(::operator new(SIZE)));
        std::free(kept(std::malloc(SIZE)));
        done = true;
    });
    // The thread's own start (its stack, its thread-local blocks) is over before counting.
    while (!started.load())
        std::this_thread::yield();
    AllocationCounter counter;
    go = true;
    while (!done.load())
        std::this_thread::yield();
    EXPECT_EQ(counter.allocations(), 2u);
    EXPECT_EQ(counter.ownAllocations(), QuorTesting::OWN_C_ALLOCATIONS_COUNTED ? 2u : 1u);
    worker.join();
}

TEST(AllocationCounter, NestsAndTakesThePeakOfTheHeapHeldAtOnce) {
    constexpr std::size_t BLOCK = 1 << 20;
    AllocationCounter outer;
    void* first = kept(::operator new(BLOCK));
    void* second = kept(::operator new(BLOCK));
    ::operator delete(first);
    ::operator delete(second);
    {
        AllocationCounter inner;
        // Two blocks in turn: the peak is one of them, not their sum.
        ::operator delete(kept(::operator new(BLOCK)));
        ::operator delete(kept(::operator new(BLOCK)));
        EXPECT_EQ(inner.allocations(), 2u);
        EXPECT_GE(inner.peakBytes(), std::int64_t{BLOCK});
        EXPECT_LT(inner.peakBytes(), std::int64_t{2 * BLOCK});
    }
    // The outer counter keeps its own peak, from before the inner one.
    EXPECT_EQ(outer.allocations(), 4u);
    EXPECT_GE(outer.peakBytes(), std::int64_t{2 * BLOCK});
    EXPECT_LT(outer.peakBytes(), std::int64_t{3 * BLOCK});
    EXPECT_EQ(QuorTesting::allocationsOf([] {}), 0u);
    EXPECT_EQ(QuorTesting::peakHeapOf([] {}), 0);
}

// A refusal turns down its count of this thread's throwing operator new calls, the
// plain and the aligned alike, and no others; an inner one holds for its life.
TEST(AllocationRefusal, RefusesTheNextThrowingAllocationsOfItsThreadOnly) {
    // Made before the refusal (making a thread allocates), it allocates while one is on.
    std::atomic<int> step{0};
    bool otherThreadServed = false;
    std::thread other([&] {
        while (step.load() != 1)
            std::this_thread::yield();
        void* memory = kept(::operator new(SIZE));
        otherThreadServed = memory != nullptr;
        ::operator delete(memory);
        step.store(2);
    });
    {
        QuorTesting::AllocationRefusal refusal(2);
        step.store(1);
        while (step.load() != 2)
            std::this_thread::yield();
        EXPECT_TRUE(otherThreadServed);
        void* nothrow = kept(::operator new(SIZE, std::nothrow));
        EXPECT_NE(nothrow, nullptr) << "the nothrow form is not refused";
        ::operator delete(nothrow);
        void* c = kept(std::malloc(SIZE));
        EXPECT_NE(c, nullptr) << "the C allocator is not refused";
        std::free(c);
        {
            QuorTesting::AllocationRefusal none(0);
            ::operator delete(kept(::operator new(SIZE)));
        }
        EXPECT_EQ(refusal.left(), 2u);
        EXPECT_THROW(kept(::operator new(SIZE)), std::bad_alloc);
        EXPECT_THROW(kept(::operator new(SIZE, WIDE)), std::bad_alloc);
        EXPECT_EQ(refusal.left(), 0u);
        ::operator delete(kept(::operator new(SIZE)));
    }
    other.join();
}

// With `after`, the refusal serves that many allocations first; an inner one
// leaves the outer one's still to be served.
TEST(AllocationRefusal, ServesTheGivenNumberBeforeRefusing) {
    QuorTesting::AllocationRefusal refusal(1, 2);
    ::operator delete(kept(::operator new(SIZE)));
    {
        QuorTesting::AllocationRefusal inner(1);
        EXPECT_THROW(kept(::operator new(SIZE)), std::bad_alloc);
    }
    ::operator delete(kept(::operator new(SIZE, WIDE)), WIDE);
    EXPECT_EQ(refusal.left(), 1u);
    EXPECT_THROW(kept(::operator new(SIZE)), std::bad_alloc);
    EXPECT_EQ(refusal.left(), 0u);
    ::operator delete(kept(::operator new(SIZE)));
}

}  // namespace
