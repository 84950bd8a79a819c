// Copying a frame into memory that other processes read next (a surface's
// pixels), with the result of memcpy.
#pragma once
#include <cstddef>

namespace QuorIOSurface {

// Writes without fetching the destination's lines first: readers on other
// processors read the memory before, and fetching their lines back to
// overwrite them costs several times the copy where processors share no
// cache. Where the processor has enhanced `rep movsb` a string move does
// that (and runs at the speed of a warm memcpy where the lines sit in a
// cache this processor shares); elsewhere streaming stores, which bypass the
// caches. The bytes are visible to other processors before any store that
// follows the call.
void copyStreaming(void* destination, const void* source, size_t bytes);

}  // namespace QuorIOSurface
