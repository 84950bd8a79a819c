#pragma once
// The storage of the objects' field blocks and value tables: a frame's objects
// are made and dropped every frame (a tracker's session, its regressors' and
// decorators' records), so their blocks come from recyclers of power-of-two
// sizes instead of the heap once warm. Blocks past the largest size go to the heap.

#include <cstddef>

namespace BV::Detail::RecycledBlocks {

// Sizes served from recyclers: 32 bytes up to LARGEST_BYTES, each holding at
// most KEPT_PER_SIZE free blocks (a bound of about 4 MB over all sizes).
inline constexpr std::size_t SMALLEST_BYTES = 32;
inline constexpr std::size_t LARGEST_BYTES = 4096;
inline constexpr std::size_t KEPT_PER_SIZE = 512;
inline constexpr std::size_t ALIGN = 16;

// The size of the block that take(bytes) hands out.
std::size_t capacityFor(std::size_t bytes) noexcept;
// A block of capacityFor(bytes) bytes, aligned to ALIGN; throws std::bad_alloc.
void* take(std::size_t bytes);
// Gives back a block take() handed out for `capacity` bytes.
void give(void* block, std::size_t capacity) noexcept;

}  // namespace BV::Detail::RecycledBlocks
