/*
 * Supplies a macro that a class writes in its body to get its own operator new and operator
 * delete. A new-expression for the class finds these static members before the global operators,
 * and they forward to the global aligned versions with one shared constant. The delete forms pass
 * the same constant, because memory obtained with an std::align_val_t must also be released with
 * it. Standard containers allocate through their allocator, so these members play no part in where
 * a container puts its elements.
 */
#pragma once
// Class-level allocation functions that place instances of the direct
// alignment's value types on 16 bytes: the packet arithmetic loads their
// fixed-size Eigen members with aligned instructions. Declared in every form
// (single and array, sized delete, placement, no-throw) so that no
// allocation path of such a class falls back to the global operators. A
// failed allocation of a non-zero size throws std::bad_alloc, except in the
// no-throw forms, which return null.

#include <cstddef>
#include <new>

namespace OE::Direct {

namespace AlignedNewLimits {
// Must be a power of two, as std::align_val_t requires. The allocating and releasing forms both
// read it here, so a change reaches the two sides together.
constexpr std::size_t ALIGNMENT = 16;
}  // namespace AlignedNewLimits

}  // namespace OE::Direct

// Any operator new declared in a class hides all the global ones for it, so without the placement
// and no-throw forms such new-expressions would not compile. The delete forms with a matching
// extra argument run when a constructor throws inside that kind of new; the placement ones are
// empty because the storage belongs to the caller. The operators take the access level of the spot
// where the macro stands, so it belongs in a public section. Names are qualified from the global
// namespace to resolve wherever it expands. A // comment inside would swallow the lines joined
// after it.
#define OE_DIRECT_ALIGNED_OPERATOR_NEW                                                                            \
    static void* operator new(std::size_t size) {                                                                 \
        return ::operator new(size, std::align_val_t{::OE::Direct::AlignedNewLimits::ALIGNMENT});                 \
    }                                                                                                             \
    static void* operator new[](std::size_t size) {                                                               \
        return ::operator new[](size, std::align_val_t{::OE::Direct::AlignedNewLimits::ALIGNMENT});               \
    }                                                                                                             \
    static void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {                             \
        return ::operator new(size, std::align_val_t{::OE::Direct::AlignedNewLimits::ALIGNMENT}, tag);            \
    }                                                                                                             \
    static void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {                           \
        return ::operator new[](size, std::align_val_t{::OE::Direct::AlignedNewLimits::ALIGNMENT}, tag);          \
    }                                                                                                             \
    static void* operator new(std::size_t size, void* where) noexcept { return ::operator new(size, where); }     \
    static void* operator new[](std::size_t size, void* where) noexcept { return ::operator new[](size, where); } \
    static void operator delete(void* p) noexcept {                                                               \
        ::operator delete(p, std::align_val_t{::OE::Direct::AlignedNewLimits::ALIGNMENT});                        \
    }                                                                                                             \
    static void operator delete[](void* p) noexcept {                                                             \
        ::operator delete[](p, std::align_val_t{::OE::Direct::AlignedNewLimits::ALIGNMENT});                      \
    }                                                                                                             \
    static void operator delete(void* p, std::size_t) noexcept {                                                  \
        ::operator delete(p, std::align_val_t{::OE::Direct::AlignedNewLimits::ALIGNMENT});                        \
    }                                                                                                             \
    static void operator delete[](void* p, std::size_t) noexcept {                                                \
        ::operator delete[](p, std::align_val_t{::OE::Direct::AlignedNewLimits::ALIGNMENT});                      \
    }                                                                                                             \
    static void operator delete(void* p, const std::nothrow_t&) noexcept {                                        \
        ::operator delete(p, std::align_val_t{::OE::Direct::AlignedNewLimits::ALIGNMENT});                        \
    }                                                                                                             \
    static void operator delete[](void* p, const std::nothrow_t&) noexcept {                                      \
        ::operator delete[](p, std::align_val_t{::OE::Direct::AlignedNewLimits::ALIGNMENT});                      \
    }                                                                                                             \
    static void operator delete(void*, void*) noexcept {}                                                         \
    static void operator delete[](void*, void*) noexcept {}
