#include "platform/avfoundation/PixelBufferPool.h"

namespace Platform::AV {

namespace {
// Buffers beyond this many in use at once are made but not kept.
constexpr std::size_t MAX_POOLED_BUFFERS = 16;
}  // namespace

PixelBufferPool::PixelBufferPool(std::size_t width, std::size_t height, OSType pixelFormat)
    : width_(width), height_(height), pixelFormat_(pixelFormat) {}

PixelBufferPool::~PixelBufferPool() {
    for (CVPixelBufferRef buffer : buffers_)
        CVPixelBufferRelease(buffer);
}

CVPixelBufferRef PixelBufferPool::createPixelBuffer() {
    std::lock_guard<std::mutex> guard(lock_);
    for (CVPixelBufferRef buffer : buffers_) {
        // Only the pool's own reference left: nobody else can still read or write it.
        if (CFGetRetainCount(buffer) == 1)
            return CVPixelBufferRetain(buffer);
    }
    CVPixelBufferRef buffer = nullptr;
    if (CVPixelBufferCreate(nullptr, width_, height_, pixelFormat_, nullptr, &buffer) != kCVReturnSuccess)
        return nullptr;
    if (buffers_.size() < MAX_POOLED_BUFFERS)
        buffers_.push_back(CVPixelBufferRetain(buffer));
    return buffer;
}

std::size_t PixelBufferPool::size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return buffers_.size();
}

}  // namespace Platform::AV
