#pragma once

#include <type_traits>
#include <utility>

#include "Src/BrevantTracking/Data/Object.h"

namespace BV {

// The plain data members of package class T, for classes that keep their
// record as the polymorphic base followed by these (VirtualObjectFields<T>).
template <class T>
struct ObjectFields;

namespace Detail {

// A field record made of ImplBase first, then class T's members.
template <class T>
struct VirtualObjectFields final : ImplBase, ObjectFields<T> {
    VirtualObjectFields() = default;
    // Arguments go to T's members (a record that needs them to be made).
    template <class A, class... Args>
        requires(!std::is_same_v<std::remove_cvref_t<A>, VirtualObjectFields>)
    explicit VirtualObjectFields(A&& a, Args&&... args)
        : ObjectFields<T>(std::forward<A>(a), std::forward<Args>(args)...) {}
};

}  // namespace Detail
}  // namespace BV
