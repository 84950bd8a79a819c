#pragma once
// Fixed-size blocks kept for reuse instead of going back to the heap, so objects
// made every frame and released on any thread cost no allocation once warm.
// `RecyclingAllocator` serves std::shared_ptr's control blocks from them, and a
// class can take its own storage from one through `RecycledStorage`.

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace BV {

namespace BlockRecyclerConstants {
// Blocks of one size kept at most; more are freed. A frame path keeps a handful.
constexpr std::size_t MAX_KEPT = 64;
}  // namespace BlockRecyclerConstants

template <std::size_t SIZE, std::size_t ALIGN>
class BlockRecycler {
public:
    // Never destroyed: blocks may come back while statics are torn down.
    static BlockRecycler& instance() {
        static BlockRecycler* recycler = new BlockRecycler;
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
            if (free_.size() < BlockRecyclerConstants::MAX_KEPT) {
                free_.push_back(block);
                return;
            }
        }
        ::operator delete(block, std::align_val_t(ALIGN));
    }

    std::size_t keptCount() {
        std::lock_guard lock(mutex_);
        return free_.size();
    }

private:
    BlockRecycler() { free_.reserve(BlockRecyclerConstants::MAX_KEPT); }

    std::mutex mutex_;
    std::vector<void*> free_;
};

template <class T>
using BlockRecyclerFor = BlockRecycler<sizeof(T), alignof(T)>;

// A standard allocator whose single objects come from the recycler of their size.
template <class T>
struct RecyclingAllocator {
    using value_type = T;

    RecyclingAllocator() = default;
    template <class U>
    RecyclingAllocator(const RecyclingAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count == 1)
            return static_cast<T*>(BlockRecyclerFor<T>::instance().take());
        return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t(alignof(T))));
    }
    void deallocate(T* pointer, std::size_t count) noexcept {
        if (count == 1)
            BlockRecyclerFor<T>::instance().give(pointer);
        else
            ::operator delete(pointer, std::align_val_t(alignof(T)));
    }

    template <class U>
    bool operator==(const RecyclingAllocator<U>&) const noexcept {
        return true;
    }
};

namespace BlockRecyclerConstants {
// Arrays up to this size share one recycler (see SmallArrayAllocator).
constexpr std::size_t SMALL_ARRAY_BYTES = 64;
constexpr std::size_t SMALL_ARRAY_ALIGN = 16;
}  // namespace BlockRecyclerConstants

// A standard allocator whose arrays of up to 64 bytes come from one recycler: the short
// lists a frame's objects make and drop every frame. Longer arrays go to the heap.
template <class T>
struct SmallArrayAllocator {
    using value_type = T;
    static_assert(alignof(T) <= BlockRecyclerConstants::SMALL_ARRAY_ALIGN);
    using Recycler =
        BlockRecycler<BlockRecyclerConstants::SMALL_ARRAY_BYTES, BlockRecyclerConstants::SMALL_ARRAY_ALIGN>;

    SmallArrayAllocator() = default;
    template <class U>
    SmallArrayAllocator(const SmallArrayAllocator<U>&) noexcept {}

    static bool small(std::size_t count) { return count * sizeof(T) <= BlockRecyclerConstants::SMALL_ARRAY_BYTES; }
    T* allocate(std::size_t count) {
        if (small(count))
            return static_cast<T*>(Recycler::instance().take());
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }
    void deallocate(T* pointer, std::size_t count) noexcept {
        if (small(count))
            Recycler::instance().give(pointer);
        else
            ::operator delete(pointer);
    }

    template <class U>
    bool operator==(const SmallArrayAllocator<U>&) const noexcept {
        return true;
    }
};

namespace BlockRecyclerConstants {
// Arrays past the small ones and up to this size take a recycled block of the next
// power of two (see ListArrayAllocator); at most MAX_KEPT blocks of each are kept.
constexpr std::size_t LIST_ARRAY_BYTES = 16384;
constexpr std::size_t LIST_ARRAY_MIN_BYTES = 2 * SMALL_ARRAY_BYTES;
}  // namespace BlockRecyclerConstants

namespace Detail {
// The list arrays' size classes, smallest first: 128, 256, ... LIST_ARRAY_BYTES bytes.
template <std::size_t... LOG2>
struct ListArrayClasses {
    template <std::size_t SIZE>
    using Recycler = BlockRecycler<SIZE, BlockRecyclerConstants::SMALL_ARRAY_ALIGN>;
    template <std::size_t SIZE>
    static void* takeOf() {
        return Recycler<SIZE>::instance().take();
    }
    template <std::size_t SIZE>
    static void giveOf(void* block) noexcept {
        Recycler<SIZE>::instance().give(block);
    }
    static void* take(std::size_t index) {
        static void* (*const TAKE[])() = {&takeOf<(std::size_t{1} << LOG2)>...};
        return TAKE[index]();
    }
    static void give(std::size_t index, void* block) noexcept {
        static void (*const GIVE[])(void*) noexcept = {&giveOf<(std::size_t{1} << LOG2)>...};
        GIVE[index](block);
    }
};
// 2^7 = 128 bytes up to 2^14 = LIST_ARRAY_BYTES.
using ListArrayRecyclers = ListArrayClasses<7, 8, 9, 10, 11, 12, 13, 14>;
static_assert(BlockRecyclerConstants::LIST_ARRAY_MIN_BYTES == std::size_t{1} << 7);
static_assert(BlockRecyclerConstants::LIST_ARRAY_BYTES == std::size_t{1} << 14);
}  // namespace Detail

// A standard allocator for the longer lists a frame's objects make and drop every frame
// (a face's landmarks and mesh vertices): arrays up to 64 bytes as SmallArrayAllocator,
// up to 16 KB from recycled blocks of the next power of two, longer ones from the heap.
template <class T>
struct ListArrayAllocator {
    using value_type = T;
    static_assert(alignof(T) <= BlockRecyclerConstants::SMALL_ARRAY_ALIGN);

    ListArrayAllocator() = default;
    template <class U>
    ListArrayAllocator(const ListArrayAllocator<U>&) noexcept {}

    // The list class of `count` elements past the small ones: 0 up to 128 bytes, 1 up to 256...
    static std::size_t classOf(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        std::size_t index = 0;
        for (std::size_t size = BlockRecyclerConstants::LIST_ARRAY_MIN_BYTES; size < bytes; size *= 2)
            ++index;
        return index;
    }
    T* allocate(std::size_t count) {
        if (SmallArrayAllocator<T>::small(count))
            return SmallArrayAllocator<T>().allocate(count);
        if (count > BlockRecyclerConstants::LIST_ARRAY_BYTES / sizeof(T)) {
            if (count > static_cast<std::size_t>(-1) / sizeof(T))
                throw std::bad_array_new_length();
            return static_cast<T*>(::operator new(count * sizeof(T)));
        }
        return static_cast<T*>(Detail::ListArrayRecyclers::take(classOf(count)));
    }
    void deallocate(T* pointer, std::size_t count) noexcept {
        if (SmallArrayAllocator<T>::small(count))
            SmallArrayAllocator<T>().deallocate(pointer, count);
        else if (count > BlockRecyclerConstants::LIST_ARRAY_BYTES / sizeof(T))
            ::operator delete(pointer);
        else
            Detail::ListArrayRecyclers::give(classOf(count), pointer);
    }

    template <class U>
    bool operator==(const ListArrayAllocator<U>&) const noexcept {
        return true;
    }
};

// Derive `T` from `RecycledStorage<T>` and `new T` takes a recycled block. Only `T`
// itself may be made this way: a derived class of another size is refused.
template <class T>
struct RecycledStorage {
    static void* operator new(std::size_t size) {
        if (size != sizeof(T))
            throw std::bad_alloc();
        return BlockRecyclerFor<T>::instance().take();
    }
    static void operator delete(void* pointer) noexcept { BlockRecyclerFor<T>::instance().give(pointer); }
};

}  // namespace BV

// The same inside a class that cannot take a base: an aggregate, or one whose defaulted
// comparison would then need the base's. Write it in the class's body with its own name.
#define BV_RECYCLED_STORAGE(T)                                                                           \
    static void* operator new(std::size_t size) { return ::BV::RecycledStorage<T>::operator new(size); } \
    static void operator delete(void* pointer) noexcept { ::BV::RecycledStorage<T>::operator delete(pointer); }
