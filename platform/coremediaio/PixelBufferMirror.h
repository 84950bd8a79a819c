// Copies of a pixel buffer's pixels held beside CPU memory (the GL texture
// cache's textures). Linux has no memory that the CPU and the GPU share, so a
// mirror is told before every base-address lock (to write newer pixels back
// into the buffer) and after every unlock (to take what the CPU wrote; the
// flags say whether the lock was read-only). C++ side only.
#pragma once
#include "platform/coremediaio/CoreVideo.h"

namespace Platform::CF {

class IPixelBufferMirror {
public:
    virtual ~IPixelBufferMirror() = default;
    virtual void willLockBaseAddress(CVPixelBufferRef buffer, CVOptionFlags flags) = 0;
    virtual void didUnlockBaseAddress(CVPixelBufferRef buffer, CVOptionFlags flags) = 0;
};

// The buffer does not own its mirrors; a mirror removes itself before it
// goes. Callbacks run under the buffer's mirror lock, on the locking thread,
// and must not add or remove mirrors of the same buffer.
void addPixelBufferMirror(CVPixelBufferRef buffer, IPixelBufferMirror* mirror);
void removePixelBufferMirror(CVPixelBufferRef buffer, IPixelBufferMirror* mirror);

}  // namespace Platform::CF
