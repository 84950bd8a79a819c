#pragma once
// Read-only C streams over memory or over any IBuffer, so that resource
// readers take archive entries through ordinary stdio calls. Writing fails.

#include <cstddef>
#include <cstdio>

#include "lns/IBuffer.h"

namespace MemFile {
// A stream over size bytes at data; with ownsData the block (allocated with
// new[]) is freed at fclose, then onClose runs once. Null when data is null.
FILE* memFileRead(const void* data, std::size_t size, bool ownsData, LNS::ReleaseCallback onClose);
}  // namespace MemFile

namespace MemFileBuffer {
// A stream that takes over the buffer; onClose runs once at fclose.
FILE* memFileRead(LNS::BufferPtr buffer, LNS::ReleaseCallback onClose);
}  // namespace MemFileBuffer
