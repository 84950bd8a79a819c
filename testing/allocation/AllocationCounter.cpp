// The program's global operator new and delete, every replaceable form, and the
// C allocator's entry points, all on the C library's allocator. A form left to
// the C++ runtime (or to a sanitizer's) would hand out memory that the replaced
// deletes free with the wrong allocator, so none is left out. The counting
// costs one relaxed load while no counter lives; a refusal (AllocationRefusal)
// turns the throwing forms of operator new down. The classes' members live in
// this file so that a program using a counter always links these replacements
// with it.

#include "testing/allocation/AllocationCounter.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#if QUOR_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#else
// The C library's allocator under its own names, which a program replacing
// malloc reaches it by.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void __libc_free(void* memory);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}
#endif

namespace {

// Constant-initialised: allocations of static constructors come before any other.
constinit std::atomic<int> liveCounters{0};
constinit std::atomic<std::uint64_t> allocationsMade{0};
constinit std::atomic<std::uint64_t> ownAllocationsMade{0};
constinit std::atomic<std::int64_t> heldBytes{0};
constinit std::atomic<std::int64_t> peakHeldBytes{0};
// The test program's own image, where this file's code lies.
constinit std::atomic<void*> programBase{nullptr};
// The code behind the latest own allocations, newest at recentOwnNext - 1: a
// failing test can name them.
constexpr std::size_t RECENT_OWN_SITES = 32;
constinit std::array<std::atomic<void*>, RECENT_OWN_SITES> recentOwnSites{};
constinit std::atomic<std::uint64_t> recentOwnNext{0};
// Set while this thread puts an allocation down to its caller: the stack walk
// may allocate, and that allocation is not classified again.
constinit thread_local bool classifying = false;
// The allocations of this thread that AllocationRefusal still turns down, and
// those it serves before it does.
constinit thread_local std::uint32_t refusalsLeft = 0;
constinit thread_local std::uint32_t passesLeft = 0;

bool live() noexcept { return liveCounters.load(std::memory_order_relaxed) != 0; }

// A standard library template (a std::vector growing, say) is an instance the
// dynamic linker may have bound in any library holding a copy, the C++
// library's among them: such a caller is passed over for the first caller up
// the stack that is not one.
bool isStandardTemplate(const Dl_info& info) noexcept {
    return info.dli_sname &&
           (std::strncmp(info.dli_sname, "_ZNSt", 5) == 0 || std::strncmp(info.dli_sname, "_ZNKSt", 6) == 0 ||
            std::strncmp(info.dli_sname, "_ZSt", 4) == 0);
}

bool isSystemLibrary(const Dl_info& info) noexcept {
    return info.dli_fbase != programBase.load(std::memory_order_relaxed) &&
           (std::strncmp(info.dli_fname, "/usr/", 5) == 0 || std::strncmp(info.dli_fname, "/lib", 4) == 0);
}

// The code of the program's own that the allocation asked for at `caller` is
// put down to, or nullptr when it is not the program's (code of no known
// object, such as a driver's generated code, is not).
void* ownCaller(void* caller) noexcept {
    Dl_info info{};
    if (!dladdr(caller, &info) || !info.dli_fname)
        return nullptr;
    if (!isStandardTemplate(info))
        return isSystemLibrary(info) ? nullptr : caller;
    constexpr int DEPTH = 24;
    void* frames[DEPTH];
    const int depth = backtrace(frames, DEPTH);
    int at = 0;
    while (at < depth && frames[at] != caller)
        ++at;
    for (int up = at + 1; up < depth; ++up) {
        Dl_info above{};
        if (dladdr(frames[up], &above) && above.dli_fname && !isStandardTemplate(above))
            return isSystemLibrary(above) ? nullptr : frames[up];
    }
    return isSystemLibrary(info) ? nullptr : caller;
}

void noteOwner(void* caller) noexcept {
    if (classifying)
        return;
    classifying = true;
    if (void* own = ownCaller(caller)) {
        ownAllocationsMade.fetch_add(1, std::memory_order_relaxed);
        const std::uint64_t slot = recentOwnNext.fetch_add(1, std::memory_order_relaxed);
        recentOwnSites[slot % RECENT_OWN_SITES].store(own, std::memory_order_relaxed);
    }
    classifying = false;
}

std::int64_t blockSize(void* memory) noexcept {
#if QUOR_SANITIZER_ALLOCATOR
    return static_cast<std::int64_t>(__sanitizer_get_allocated_size(memory));
#else
    return static_cast<std::int64_t>(malloc_usable_size(memory));
#endif
}

void noteHeld(std::int64_t size) noexcept {
    const std::int64_t held = heldBytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = peakHeldBytes.load(std::memory_order_relaxed);
    while (held > peak && !peakHeldBytes.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}

void noteRelease(void* memory) noexcept {
    if (memory && live())
        heldBytes.fetch_sub(blockSize(memory), std::memory_order_relaxed);
}

#if QUOR_SANITIZER_ALLOCATOR
// The sanitizer's allocator serves every form; its hooks see each block once.
void* rawMalloc(std::size_t size) noexcept { return std::malloc(size); }
void* rawAligned(std::size_t alignment, std::size_t size) noexcept { return std::aligned_alloc(alignment, size); }
void rawFree(void* memory) noexcept { std::free(memory); }

void onSanitizerAllocation(const volatile void* memory, std::size_t) {
    if (!live() || !memory)
        return;
    allocationsMade.fetch_add(1, std::memory_order_relaxed);
    noteHeld(blockSize(const_cast<void*>(memory)));
}
void onSanitizerRelease(const volatile void* memory) { noteRelease(const_cast<void*>(memory)); }

// Installed before main, so no counter misses them.
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(&onSanitizerAllocation, &onSanitizerRelease);

// Operator new: the hook counts the block, this its owner.
void noteAllocation(void* memory, void* caller) noexcept {
    if (memory && live())
        noteOwner(caller);
}
#else
// The allocator the replacements hand on to: the C library's, or a preloaded
// tracer's in front of it (heaptrack's, say), which would otherwise see none of
// the program's calls. The C library's own serve the calls made before the
// tracer's are looked up (the look-up itself allocates).
struct NextAllocator {
    void* (*malloc)(std::size_t) = &__libc_malloc;
    void* (*calloc)(std::size_t, std::size_t) = &__libc_calloc;
    void* (*realloc)(void*, std::size_t) = &__libc_realloc;
    void (*free)(void*) = &__libc_free;
    void* (*memalign)(std::size_t, std::size_t) = &__libc_memalign;
    void* (*valloc)(std::size_t) = &__libc_valloc;
    void* (*pvalloc)(std::size_t) = &__libc_pvalloc;
};
constinit NextAllocator next;

template <class F>
void lookUpNext(F& function, const char* name) noexcept {
    if (void* found = dlsym(RTLD_NEXT, name))
        function = reinterpret_cast<F>(found);
}

// Before any other static constructor: the program's threads all start after it.
[[gnu::constructor(101)]] void findNextAllocator() {
    NextAllocator found;
    lookUpNext(found.malloc, "malloc");
    lookUpNext(found.calloc, "calloc");
    lookUpNext(found.realloc, "realloc");
    lookUpNext(found.free, "free");
    lookUpNext(found.memalign, "memalign");
    lookUpNext(found.valloc, "valloc");
    lookUpNext(found.pvalloc, "pvalloc");
    next = found;
}

void* rawMalloc(std::size_t size) noexcept { return next.malloc(size); }
void* rawAligned(std::size_t alignment, std::size_t size) noexcept { return next.memalign(alignment, size); }
void rawFree(void* memory) noexcept { next.free(memory); }

void noteAllocation(void* memory, void* caller) noexcept {
    if (!memory || !live())
        return;
    allocationsMade.fetch_add(1, std::memory_order_relaxed);
    noteHeld(blockSize(memory));
    noteOwner(caller);
}

void* reallocate(void* memory, std::size_t size, void* caller) noexcept {
    if (!memory) {
        void* made = next.realloc(nullptr, size);
        noteAllocation(made, caller);
        return made;
    }
    const bool counting = live();
    const std::int64_t before = counting ? blockSize(memory) : 0;
    void* moved = next.realloc(memory, size);
    // realloc(memory, 0) frees the block; a failed one leaves it as it was.
    if (counting && (moved || size == 0))
        heldBytes.fetch_sub(before, std::memory_order_relaxed);
    noteAllocation(moved, caller);
    return moved;
}

bool validAlignment(std::size_t alignment) noexcept { return alignment != 0 && (alignment & (alignment - 1)) == 0; }
#endif

// nullptr when malloc has nothing.
void* tryAllocate(std::size_t size, std::size_t alignment) noexcept {
    if (alignment <= alignof(std::max_align_t))
        return rawMalloc(size ? size : 1);
    // aligned_alloc wants a size that is a multiple of the alignment; a size too
    // large to round up cannot be had anyway.
    if (size > std::numeric_limits<std::size_t>::max() - alignment)
        return nullptr;
    return rawAligned(alignment, std::max<std::size_t>((size + alignment - 1) / alignment * alignment, alignment));
}

// The standard loop: the new-handler may free memory and have the allocation tried again.
void* allocate(void* caller, std::size_t size, std::size_t alignment = alignof(std::max_align_t)) {
    if (refusalsLeft != 0) {
        if (passesLeft != 0) {
            --passesLeft;
        } else {
            --refusalsLeft;
            throw std::bad_alloc();
        }
    }
    for (;;) {
        if (void* memory = tryAllocate(size, alignment)) {
            noteAllocation(memory, caller);
            return memory;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

// Without a new-handler a refusal is a plain nullptr: no exception made and
// caught, which would allocate for itself.
void* allocateOrNull(void* caller, std::size_t size, std::size_t alignment = alignof(std::max_align_t)) noexcept {
    for (;;) {
        if (void* memory = tryAllocate(size, alignment)) {
            noteAllocation(memory, caller);
            return memory;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            return nullptr;
        try {
            handler();
        } catch (...) {
            return nullptr;
        }
    }
}

void release(void* memory) noexcept {
    if (!memory)
        return;
#if !QUOR_SANITIZER_ALLOCATOR
    noteRelease(memory);
#endif
    rawFree(memory);
}

std::size_t alignmentOf(std::align_val_t alignment) noexcept {
    return std::max(static_cast<std::size_t>(alignment), sizeof(void*));
}

// The first stack walk loads the unwinder, and that load allocates: done once
// before any counter counts, so no allocation inside one walks the stack for it.
void prepareClassifying() noexcept {
    static const bool prepared = [] {
        void* frames[2];
        backtrace(frames, 2);
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&prepareClassifying), &info))
            programBase.store(info.dli_fbase, std::memory_order_relaxed);
        return true;
    }();
    (void)prepared;
}

// A function's name, its library and the offset in it. The program's own
// functions are mostly not in the dynamic symbol table: binutils' addr2line
// reads their names from the file's own symbols.
std::string describeSite(void* site) {
    Dl_info info{};
    if (!site || !dladdr(site, &info) || !info.dli_fname)
        return "?";
    const auto offset = reinterpret_cast<std::uintptr_t>(site) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    char offsetText[24];
    std::snprintf(offsetText, sizeof offsetText, "%#zx", static_cast<std::size_t>(offset));
    std::string name;
    if (info.dli_sname) {
        int status = -1;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        name = demangled ? demangled : info.dli_sname;
        std::free(demangled);
    } else if (std::strchr(info.dli_fname, '\'') == nullptr) {
        std::string command = "addr2line -f -C -e '";
        command.append(info.dli_fname).append("' ").append(offsetText).append(" 2>/dev/null");
        if (FILE* tool = popen(command.c_str(), "r")) {
            char line[512];
            if (std::fgets(line, sizeof line, tool))
                name.assign(line, std::strcspn(line, "\n"));
            pclose(tool);
        }
    }
    std::string described = name.empty() ? "?" : name;
    described.append(" in ").append(info.dli_fname).append(" at ").append(offsetText);
    return described;
}

}  // namespace

namespace QuorTesting {

AllocationCounter::AllocationCounter() noexcept
    : allocationsAtStart_((prepareClassifying(), allocationsMade.load(std::memory_order_relaxed))),
      ownAtStart_(ownAllocationsMade.load(std::memory_order_relaxed)),
      bytesAtStart_(::heldBytes.load(std::memory_order_relaxed)),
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

std::uint64_t AllocationCounter::ownAllocations() const noexcept {
    return ownAllocationsMade.load(std::memory_order_relaxed) - ownAtStart_;
}

std::int64_t AllocationCounter::peakBytes() const noexcept {
    return peakHeldBytes.load(std::memory_order_relaxed) - bytesAtStart_;
}

std::int64_t AllocationCounter::heldBytes() const noexcept {
    return ::heldBytes.load(std::memory_order_relaxed) - bytesAtStart_;
}

AllocationRefusal::AllocationRefusal(std::uint32_t count, std::uint32_t after) noexcept
    : outerLeft_(refusalsLeft), outerPasses_(passesLeft) {
    refusalsLeft = count;
    passesLeft = after;
}

AllocationRefusal::~AllocationRefusal() {
    refusalsLeft = outerLeft_;
    passesLeft = outerPasses_;
}

std::uint32_t AllocationRefusal::left() const noexcept { return refusalsLeft; }

std::string recentOwnAllocationSites(std::size_t most) {
    const std::uint64_t end = recentOwnNext.load(std::memory_order_relaxed);
    const std::uint64_t count = std::min<std::uint64_t>({most, end, RECENT_OWN_SITES});
    std::string sites;
    for (std::uint64_t at = end; at > end - count; --at) {
        void* site = recentOwnSites[(at - 1) % RECENT_OWN_SITES].load(std::memory_order_relaxed);
        if (!sites.empty())
            sites += '\n';
        sites += describeSite(site);
    }
    return sites;
}

}  // namespace QuorTesting

#define CALLER __builtin_return_address(0)

void* operator new(std::size_t size) { return allocate(CALLER, size); }
void* operator new[](std::size_t size) { return allocate(CALLER, size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(CALLER, size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(CALLER, size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(CALLER, size, alignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(CALLER, size, alignmentOf(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateOrNull(CALLER, size, alignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateOrNull(CALLER, size, alignmentOf(alignment));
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

#if !QUOR_SANITIZER_ALLOCATOR
// The C allocator's entry points: the program's, its libraries' and the C
// library's own calls all reach these.
extern "C" {

void* malloc(std::size_t size) noexcept {
    void* memory = next.malloc(size);
    noteAllocation(memory, CALLER);
    return memory;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    void* memory = next.calloc(count, size);
    noteAllocation(memory, CALLER);
    return memory;
}

void* realloc(void* memory, std::size_t size) noexcept { return reallocate(memory, size, CALLER); }

void* reallocarray(void* memory, std::size_t count, std::size_t size) noexcept {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return reallocate(memory, bytes, CALLER);
}

void free(void* memory) noexcept { release(memory); }

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    void* memory = next.memalign(alignment, size);
    noteAllocation(memory, CALLER);
    return memory;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    void* memory = next.memalign(alignment, size);
    noteAllocation(memory, CALLER);
    return memory;
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || !validAlignment(alignment))
        return EINVAL;
    void* memory = next.memalign(alignment, size);
    if (!memory)
        return ENOMEM;
    noteAllocation(memory, CALLER);
    *result = memory;
    return 0;
}

void* valloc(std::size_t size) noexcept {
    void* memory = next.valloc(size);
    noteAllocation(memory, CALLER);
    return memory;
}

void* pvalloc(std::size_t size) noexcept {
    void* memory = next.pvalloc(size);
    noteAllocation(memory, CALLER);
    return memory;
}

}  // extern "C"
#endif
