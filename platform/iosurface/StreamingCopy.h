// Copying a frame into memory that other processes read next (a surface's
// pixels), with the result of memcpy.
#pragma once
#include <cstddef>

namespace QuorIOSurface {

// Writes with streaming stores, which bypass this processor's caches: the
// lines of memory that readers on other processors read before are not
// fetched back to be overwritten (where processors do not share a cache that
// costs several times the copy itself), and this processor's cache is not
// filled with bytes it never reads again. The bytes are visible to other
// processors before any store that follows the call.
void copyStreaming(void* destination, const void* source, size_t bytes);

}  // namespace QuorIOSurface
