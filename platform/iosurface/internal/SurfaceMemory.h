// The memory behind the surfaces this process creates. A surface's memory
// outlives it wherever a message or a receiver still holds it; once every
// holder, in every process, has let go, it backs a later surface of the same
// size instead of new pages being allocated, zeroed, mapped and unmapped for
// every frame.
//
// How the creator knows that nobody holds it any more: the descriptor a
// surface is sent with is an open file description of its own, reopened from
// the creator's, and it carries an OFD read lock. Every copy of that
// descriptor (in any process, in a message still queued on a socket) and every
// mapping made through it shares the description, so the lock lives exactly as
// long as any holder does, and a process that dies lets it go with the rest.
// The creator's own description sees the lock as a conflict until then.
// Receivers never map through the sent description for longer than they hold
// the surface (see ReceivedMappings.h).
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace QuorIOSurface::detail {

struct SurfaceMemory {
    int fd = -1;  // the creator's own description; never sent
    void* base = MAP_FAILED;
    size_t size = 0;
    // Its sent descriptors carry the lock, so it can be told when nobody holds it.
    bool reusable = false;

    explicit operator bool() const { return base != MAP_FAILED; }
};

// Memory for a new surface of `size` bytes (pixels and control page), mapped
// writable: freed memory of that size that nobody holds, or a new sealed memfd.
// Empty on failure.
SurfaceMemory takeSurfaceMemory(size_t size);
// The descriptor to send a surface in: a new description of `memory` carrying
// the lock (the caller owns it). Falls back to a plain copy of the creator's
// descriptor (and marks the memory as not reusable) where /proc or the lock is
// not available.
int openSentDescriptor(SurfaceMemory& memory);
// The creating surface is gone: the memory is kept for a later surface, or
// unmapped and closed (it lives on wherever it is still held).
void giveBackSurfaceMemory(SurfaceMemory memory);
// New memfds made for surfaces by this process.
uint64_t freshSurfaceMemoryCount();

}  // namespace QuorIOSurface::detail
