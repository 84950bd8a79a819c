#pragma once
// Sums many 16-bit vectors into one accumulator in 8-lane blocks (wrap-around adds).
// Every vector is 16-byte aligned and holds n rounded up to 8 elements; the padding
// lanes are added too.

#include <span>

namespace BV::Detail {

template <class T>
void accumulateVectorsAligned(T* accumulator, std::span<T const* const> sources, int n);

template <>
void accumulateVectorsAligned<short>(short* accumulator, std::span<short const* const> sources, int n);

}  // namespace BV::Detail
