#pragma once

#include "Src/BrevantTracking/Data/Object.h"

namespace BV {

// The plain data members of package class T, for classes that keep their
// record as the polymorphic base followed by these (VirtualObjectFields<T>).
template <class T>
struct ObjectFields;

namespace Detail {

// A field record made of ImplBase first, then class T's members.
template <class T>
struct VirtualObjectFields final : ImplBase, ObjectFields<T> {};

}  // namespace Detail
}  // namespace BV
