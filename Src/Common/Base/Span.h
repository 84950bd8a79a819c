#pragma once
#include <cstddef>
#include <span>

namespace BV {
// A non-owning view of contiguous elements.
template <class T, std::size_t Extent = std::dynamic_extent>
using Span = std::span<T, Extent>;
}  // namespace BV
