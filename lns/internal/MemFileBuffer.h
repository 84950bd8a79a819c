#pragma once
// A read-only C stream over any IBuffer, so that resource readers take archive
// entries that decode while they are read through ordinary stdio calls.
// Entries that lie in memory use the engine's BV::MemFile instead.

#include <cstdio>

#include "lns/internal/IBuffer.h"

namespace MemFileBuffer {
// A stream that takes over the buffer; onClose runs once at fclose. Null when
// given no buffer. Writing fails.
FILE* memFileRead(LNS::BufferPtr buffer, LNS::ReleaseCallback onClose);
}  // namespace MemFileBuffer
