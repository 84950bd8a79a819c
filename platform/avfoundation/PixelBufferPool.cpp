#include "platform/avfoundation/PixelBufferPool.h"

#include <cstdint>
#include <new>

namespace Platform::AV {

namespace {
// Buffers beyond this many in use at once are made but not kept.
constexpr std::size_t MAX_POOLED_BUFFERS = 16;
constexpr std::size_t ROW_ALIGNMENT = 16;  // as CVPixelBufferCreate's rows

void releaseBytes(void*, const void* bytes) { delete[] static_cast<const std::uint8_t*>(bytes); }

// A 32-bit buffer over bytes of our own with the scaler's room after the last row.
CVPixelBufferRef createScalerTarget(std::size_t width, std::size_t height, OSType pixelFormat) {
    const std::size_t bytesPerRow = (width * 4 + ROW_ALIGNMENT - 1) / ROW_ALIGNMENT * ROW_ALIGNMENT;
    auto* bytes = new (std::nothrow) std::uint8_t[bytesPerRow * (height + 1) + SCALER_TAIL_BYTES];
    if (!bytes)
        return nullptr;
    CVPixelBufferRef buffer = nullptr;
    if (CVPixelBufferCreateWithBytes(nullptr, width, height, pixelFormat, bytes, bytesPerRow, releaseBytes, nullptr,
                                     nullptr, &buffer) != kCVReturnSuccess) {
        delete[] bytes;
        return nullptr;
    }
    return buffer;
}
}  // namespace

PixelBufferPool::PixelBufferPool(std::size_t width, std::size_t height, OSType pixelFormat, bool scalerTarget)
    : width_(width), height_(height), pixelFormat_(pixelFormat), scalerTarget_(scalerTarget) {}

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
    const bool packed32 = pixelFormat_ == kCVPixelFormatType_32BGRA || pixelFormat_ == kCVPixelFormatType_32ARGB;
    if (scalerTarget_ && packed32)
        buffer = createScalerTarget(width_, height_, pixelFormat_);
    else if (CVPixelBufferCreate(nullptr, width_, height_, pixelFormat_, nullptr, &buffer) != kCVReturnSuccess)
        buffer = nullptr;
    if (!buffer)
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
