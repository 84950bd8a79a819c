#pragma once
// Aligned blocks for tensor storage, matrix rows and regressor buffers.

#include <cstddef>

namespace BV::Detail {

// A block aligned to max(16, alignment) (a power of two); throws std::bad_alloc.
void* aligned_malloc(std::size_t size, std::size_t alignment);
// Frees a block of aligned_malloc; null is ignored.
void aligned_free(void* pointer);

}  // namespace BV::Detail
