// The two ways copyStreaming writes a frame, apart so that each is tested on
// any processor.
#pragma once
#include <cstddef>

namespace QuorIOSurface::detail {

// Whether this processor has enhanced `rep movsb` (ERMS): a long string move
// writes whole lines without reading them first, out of whichever cache
// holds them.
bool hasFastStringMove();

// `rep movsb`; only where hasFastStringMove(), elsewhere it is slow.
void copyWithStringMove(void* destination, const void* source, size_t bytes);

// Streaming (non-temporal) stores, which bypass every cache.
void copyWithStreamingStores(void* destination, const void* source, size_t bytes);

}  // namespace QuorIOSurface::detail
