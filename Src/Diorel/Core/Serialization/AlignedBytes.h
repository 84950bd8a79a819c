#pragma once
// A byte vector whose storage starts on a 16-byte boundary.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace BV::Diorel::Serialization {

template <typename T, std::size_t ALIGNMENT = 16>
struct AlignedAllocator {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = AlignedAllocator<U, ALIGNMENT>;
    };
    AlignedAllocator() = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U, ALIGNMENT>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(ALIGNMENT))); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(ALIGNMENT)); }
    friend bool operator==(const AlignedAllocator&, const AlignedAllocator&) { return true; }
};

using AlignedBytes = std::vector<uint8_t, AlignedAllocator<uint8_t>>;

}  // namespace BV::Diorel::Serialization
