// A pool of same-sized pixel buffers (the CVPixelBufferPool of the stand-in):
// a buffer is handed out again once nobody but the pool holds it.
#pragma once
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/coremediaio/CoreVideo.h"

namespace Platform::AV {

// swscale's vector code stores whole vectors past the end of the last row it writes (up
// to a few dozen bytes, seen with libswscale 6 writing BGRA): buffers it scales into keep
// a row and this many bytes of writable room after their last row.
inline constexpr std::size_t SCALER_TAIL_BYTES = 64;

class PixelBufferPool {
public:
    // With `scalerTarget` the buffers are made with the room swscale writes past them.
    PixelBufferPool(std::size_t width, std::size_t height, OSType pixelFormat, bool scalerTarget = false);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    // A buffer the caller owns (release it); a free pooled one when there is
    // one, else a new one that joins the pool. Null when it cannot be made.
    CVPixelBufferRef createPixelBuffer();

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    OSType pixelFormat() const { return pixelFormat_; }
    // Buffers made so far (free or in use).
    std::size_t size() const;

private:
    std::size_t width_;
    std::size_t height_;
    OSType pixelFormat_;
    bool scalerTarget_;
    mutable std::mutex lock_;
    std::vector<CVPixelBufferRef> buffers_;
};

}  // namespace Platform::AV
