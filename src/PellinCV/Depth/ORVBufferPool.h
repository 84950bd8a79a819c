#pragma once
// Raw memory blocks kept for re-use by the stereo modules and filters, and
// OpenCV matrices whose pixels live in such a block. A grab takes the free
// block of exactly the size asked for, else the smallest larger one (the most
// recently returned among equals), else allocates; blocks go back to the
// system only when the pool is destroyed, whether returned or not.

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ORV_STEREO {

// One block as the pool hands it out; a value, not an owner.
struct ORVBuffer {
    std::uint8_t* data = nullptr;
    std::int32_t size = 0;          // the whole block, maybe more than asked for
    std::int32_t releaseOrder = 0;  // the pool's return counter at the last return
};

namespace BufferPoolCounters {
// Shared by all pools; for the log lines.
extern std::atomic<std::int64_t> totalCreatedBytes;
extern std::atomic<std::uint64_t> peakUsage;
}  // namespace BufferPoolCounters

class ORVBufferPool {
public:
    ORVBufferPool() = default;
    ~ORVBufferPool();
    ORVBufferPool(const ORVBufferPool&) = delete;
    ORVBufferPool& operator=(const ORVBufferPool&) = delete;

    // A block of at least `minimumSize` bytes; when none is free, a new one of
    // `allocationSize` bytes (never less than the minimum). Sizes below 0 or
    // above 2^31 - 1 are refused with cv::Error::StsBadSize.
    ORVBuffer GrabBuffer(std::int64_t minimumSize, std::int64_t allocationSize);
    ORVBuffer GrabBuffer(std::int64_t size) { return GrabBuffer(size, size); }
    // Takes back a block this pool handed out.
    void ReleaseBuffer(const ORVBuffer& buffer);

    std::int64_t currentUsage() const;
    std::size_t blockCount() const;
    std::size_t freeBlockCount() const;

private:
    mutable std::mutex m_mutex;
    std::vector<ORVBuffer> m_freeBuffers;  // ascending size, equal sizes newest first
    std::vector<std::uint8_t*> m_allBuffers;
    std::int64_t m_currentUsage = 0;
    std::int32_t m_releaseCounter = 0;
};

// A matrix over a pool block, which goes back to the pool on release or
// destruction (once). OpenCV calls that re-create the matrix make it point to
// OpenCV's own memory; the block is still handed back at the end.
class PooledMat : public cv::Mat {
public:
    PooledMat() = default;
    ~PooledMat();
    PooledMat(const PooledMat&) = delete;
    PooledMat& operator=(const PooledMat&) = delete;
    using cv::Mat::operator=;

    ORVBufferPool* pool = nullptr;
    ORVBuffer buffer;
    bool ownsBuffer = false;
};

// Lays `mat` (its earlier block returned first) over rows x cols x element
// size bytes of `pool`, continuous; the contents are undefined.
void createPooledMat(PooledMat& mat, ORVBufferPool& pool, int rows, int cols, int type);
void createPooledMatOfSize(PooledMat& mat, ORVBufferPool& pool, const cv::Size& size, int type);
// As createPooledMat, but a newly made block has `allocationSize` bytes.
void createPooledMatWithCapacity(PooledMat& mat, ORVBufferPool& pool, int rows, int cols, int type,
                                 std::int64_t allocationSize);
// Hands the block back (if still held) and empties the matrix; never throws.
void releasePooledMat(PooledMat& mat) noexcept;

}  // namespace ORV_STEREO
