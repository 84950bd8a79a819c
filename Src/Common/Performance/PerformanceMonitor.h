#pragma once
// Process-wide accountant of the memory the engine holds in CPU images and GL
// textures: current and peak totals of each, counted between start and stop.
// Totals are 64-bit so that several GiB of textures cannot overflow them.

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <atomic>

namespace BV {

struct PerformanceReport {
    std::int64_t heapBytes = 0;
    std::int64_t heapPeakBytes = 0;
    std::int64_t textureBytes = 0;
    std::int64_t texturePeakBytes = 0;
};

class PerformanceMonitor {
public:
    // Texture name callers pass when they do not know the bound texture.
    static constexpr std::uint32_t UNKNOWN_TEXTURE = 0xFFFFFFFFu;

    static PerformanceMonitor& instance();

    void start() { enabled_.store(true); }
    void stop() { enabled_.store(false); }
    bool isEnabled() const { return enabled_.load(); }
    void reset();
    PerformanceReport report() const;

    void onHeapMemoryAllocated(const void* buffer, std::int64_t size);
    void onHeapMemoryReleased(const void* buffer);

    // Estimates width x height x depth x bytes per pixel of internalFormat; an
    // unknown format counts 0 and is logged as an error, even while stopped.
    void onGlTextureMemoryAllocated(std::uint32_t texture, std::int32_t width, std::int32_t height, std::int32_t depth,
                                    std::uint32_t internalFormat, bool add);
    // add: another part (level, layer) of the same texture; otherwise the size replaces the old one.
    void onGlTextureMemoryAllocated(std::uint32_t texture, std::int64_t size, bool add);
    void onGlTexture2DMipmapsGenerated(std::uint32_t texture);
    void onGlTextureMemoryReleased(std::uint32_t texture);

    static std::int64_t estimateTextureSizeBytes(std::int32_t width, std::int32_t height, std::int32_t depth,
                                                 std::uint32_t internalFormat);
    // 0 for formats the table does not know.
    static int bytesPerPixel(std::uint32_t internalFormat);

    PerformanceMonitor(const PerformanceMonitor&) = delete;
    PerformanceMonitor& operator=(const PerformanceMonitor&) = delete;

private:
    PerformanceMonitor();

    std::atomic<bool> enabled_{false};
    mutable std::mutex heapLock_;
    std::unordered_map<const void*, std::int64_t> heapAllocations_;
    std::int64_t heapBytes_ = 0;
    std::int64_t heapPeakBytes_ = 0;
    mutable std::mutex textureLock_;
    std::unordered_map<std::uint32_t, std::int64_t> textureAllocations_;
    std::int64_t textureBytes_ = 0;
    std::int64_t texturePeakBytes_ = 0;
};

}  // namespace BV
