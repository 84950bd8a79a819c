/*
 * Keeps the size of each recorded allocation in two maps, by buffer address and by texture name,
 * with a running total and a peak beside each. Every change to an entry moves the total by the
 * same amount, so the total stays the sum of its map. The heap and texture sides have separate
 * mutexes and never hold both at once. While the monitor is stopped the hooks return before
 * locking, so what is allocated then is unknown when it is released later.
 */
#include "Src/Common/Performance/PerformanceMonitor.h"

#include <algorithm>

#include "Src/Common/Log.h"

namespace BV {
namespace {

struct FormatSize {
    std::uint32_t format;
    int bytes;
};

// Rows are grouped by size, not ordered by format, so the lookup is a linear search and a new row
// may go anywhere.
constexpr FormatSize FORMAT_SIZES[] = {
    {0x1906, 1}, {0x1909, 1},  {0x8229, 1},  {0x8231, 1},  {0x8232, 1},  {0x8D48, 1},  {0x8F94, 1},  {0x190A, 2},
    {0x8056, 2}, {0x8057, 2},  {0x81A5, 2},  {0x822B, 2},  {0x822D, 2},  {0x8233, 2},  {0x8234, 2},  {0x8237, 2},
    {0x8238, 2}, {0x8D62, 2},  {0x8F95, 2},  {0x1907, 3},  {0x8051, 3},  {0x81A6, 3},  {0x8C41, 3},  {0x8D7D, 3},
    {0x8D8F, 3}, {0x8F96, 3},  {0x1908, 4},  {0x8058, 4},  {0x8059, 4},  {0x822E, 4},  {0x822F, 4},  {0x8235, 4},
    {0x8236, 4}, {0x8239, 4},  {0x823A, 4},  {0x88F0, 4},  {0x8C3A, 4},  {0x8C3D, 4},  {0x8C43, 4},  {0x8CAC, 4},
    {0x8D7C, 4}, {0x8D8E, 4},  {0x8F97, 4},  {0x906F, 4},  {0x8CAD, 5},  // GL_DEPTH32F_STENCIL8 as the drivers pack it
    {0x881B, 6}, {0x8D77, 6},  {0x8D89, 6},  {0x8230, 8},  {0x823B, 8},  {0x823C, 8},  {0x881A, 8},  {0x8D76, 8},
    {0x8D88, 8}, {0x8815, 12}, {0x8D71, 12}, {0x8D83, 12}, {0x8814, 16}, {0x8D70, 16}, {0x8D82, 16},
};

// Repeated quarterings of a level-0 size: what a full mipmap chain adds.
std::int64_t mipmapBytes(std::int64_t size) {
    std::int64_t sum = 0;
    // Stops below 4, where another quartering would add nothing: 64 adds 16 + 4 + 1 = 21, about a
    // third of the size.
    for (std::int64_t value = size; value > 3 || value < -3;) {
        value /= 4;
        sum += value;
    }
    return sum;
}

}  // namespace

PerformanceMonitor::PerformanceMonitor() { reset(); }

PerformanceMonitor& PerformanceMonitor::instance() {
    // Never deleted, so destructors of static objects that report a release at exit still find a
    // live monitor.
    static PerformanceMonitor* const monitor = new PerformanceMonitor();
    return *monitor;
}

// Leaves the enabled flag as it is. Allocations still alive are forgotten too, and their later
// releases are ignored rather than driving the totals below zero.
void PerformanceMonitor::reset() {
    {
        std::lock_guard guard(heapLock_);
        heapAllocations_.clear();
        heapBytes_ = 0;
        heapPeakBytes_ = 0;
    }
    std::lock_guard guard(textureLock_);
    textureAllocations_.clear();
    textureBytes_ = 0;
    texturePeakBytes_ = 0;
}

// The two halves are read under their own locks, one after the other, so they may belong to
// slightly different moments.
PerformanceReport PerformanceMonitor::report() const {
    PerformanceReport result;
    {
        std::lock_guard guard(heapLock_);
        result.heapBytes = heapBytes_;
        result.heapPeakBytes = heapPeakBytes_;
    }
    std::lock_guard guard(textureLock_);
    result.textureBytes = textureBytes_;
    result.texturePeakBytes = texturePeakBytes_;
    return result;
}

void PerformanceMonitor::onHeapMemoryAllocated(const void* buffer, std::int64_t size) {
    if (!enabled_.load())
        return;
    std::lock_guard guard(heapLock_);
    auto [entry, inserted] = heapAllocations_.try_emplace(buffer, size);
    // An address can come again when its release went unrecorded, for instance while stopped. The
    // old size is taken off before the new one is added, so the peak never counts both: 100
    // followed by 60 at one address gives a total of 60 and a peak of 100.
    if (!inserted) {
        heapBytes_ -= entry->second;
        entry->second = size;
    }
    heapBytes_ += size;
    heapPeakBytes_ = std::max(heapPeakBytes_, heapBytes_);
}

void PerformanceMonitor::onHeapMemoryReleased(const void* buffer) {
    if (!enabled_.load())
        return;
    std::lock_guard guard(heapLock_);
    auto found = heapAllocations_.find(buffer);
    if (found == heapAllocations_.end())
        return;
    heapBytes_ -= found->second;
    heapAllocations_.erase(found);
}

int PerformanceMonitor::bytesPerPixel(std::uint32_t internalFormat) {
    for (const auto& entry : FORMAT_SIZES)
        if (entry.format == internalFormat)
            return entry.bytes;
    return 0;
}

// The first factor is widened, which makes the whole product 64-bit: 4096 x 4096 x 32 layers at 4
// bytes is 2147483648, one more than a 32-bit int holds.
std::int64_t PerformanceMonitor::estimateTextureSizeBytes(std::int32_t width, std::int32_t height, std::int32_t depth,
                                                          std::uint32_t internalFormat) {
    const int bytes = bytesPerPixel(internalFormat);
    if (bytes == 0)
        BV_LOG_ERROR("Unknown texture internal format: %x\n", internalFormat);
    // Computed in 64 bits: a large texture array passes 2 GiB.
    return std::int64_t{width} * height * depth * bytes;
}

void PerformanceMonitor::onGlTextureMemoryAllocated(std::uint32_t texture, std::int32_t width, std::int32_t height,
                                                    std::int32_t depth, std::uint32_t internalFormat, bool add) {
    onGlTextureMemoryAllocated(texture, estimateTextureSizeBytes(width, height, depth, internalFormat), add);
}

void PerformanceMonitor::onGlTextureMemoryAllocated(std::uint32_t texture, std::int64_t size, bool add) {
    if (!enabled_.load())
        return;
    std::lock_guard guard(textureLock_);
    auto [entry, inserted] = textureAllocations_.try_emplace(texture, size);
    // For a texture holding 100, a further 40 makes the entry 140 with add and 40 without; the
    // total moves by +40 or by -60. For a texture not yet recorded, add makes no difference.
    if (!inserted) {
        if (add) {
            entry->second += size;
        } else {
            textureBytes_ -= entry->second;
            entry->second = size;
        }
    }
    textureBytes_ += size;
    texturePeakBytes_ = std::max(texturePeakBytes_, textureBytes_);
}

// Takes the entry's present size as level 0, so that level must be recorded first: 64 bytes grow
// to 85.
void PerformanceMonitor::onGlTexture2DMipmapsGenerated(std::uint32_t texture) {
    if (!enabled_.load())
        return;
    std::lock_guard guard(textureLock_);
    auto found = textureAllocations_.find(texture);
    if (found == textureAllocations_.end()) {
        BV_LOG_WARNING("Zero level missed, can't estimate mipmaps size");
        return;
    }
    const std::int64_t extra = mipmapBytes(found->second);
    found->second += extra;
    textureBytes_ += extra;
    texturePeakBytes_ = std::max(texturePeakBytes_, textureBytes_);
}

void PerformanceMonitor::onGlTextureMemoryReleased(std::uint32_t texture) {
    if (!enabled_.load())
        return;
    std::lock_guard guard(textureLock_);
    auto found = textureAllocations_.find(texture);
    // Textures recorded by nobody, such as those made before start, are ignored here.
    // UNKNOWN_TEXTURE gets no special treatment and is one entry like any other.
    if (found == textureAllocations_.end())
        return;
    textureBytes_ -= found->second;
    textureAllocations_.erase(found);
}

}  // namespace BV
