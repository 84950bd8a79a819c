/*
 * Hands out raw memory blocks, keeps returned ones in a sorted free list, and lays OpenCV matrices
 * over them. GrabBuffer searches the list before allocating and ReleaseBuffer sorts a block back
 * in, both under the pool's mutex; the global counters are atomic because several pools may update
 * them at once. The matrix functions go through layOver, which gives back the earlier block before
 * grabbing another. The pool must outlive its blocks and matrices, since its destructor frees them
 * all.
 */
#include "src/PellinCV/Depth/ORVBufferPool.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <limits>

#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {

namespace BufferPoolCounters {
// Grows with each new block and is not lowered when a pool is destroyed, so it counts bytes
// created, not bytes in use.
std::atomic<std::int64_t> totalCreatedBytes{0};
std::atomic<std::uint64_t> peakUsage{0};
}  // namespace BufferPoolCounters

namespace {

void checkSize(std::int64_t size) {
    // The upper limit comes from the 32-bit size field of ORVBuffer. Zero is allowed.
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max())
        CV_Error(cv::Error::StsBadSize, "ORVBufferPool: buffer size out of range");
}

// Ascending size lets a forward search meet the smallest fitting block first. Blocks of 100 (order
// 3), 100 (order 7) and 200 sort as 100/7, 100/3, 200.
bool freeOrder(const ORVBuffer& a, const ORVBuffer& b) {
    return a.size < b.size || (a.size == b.size && a.releaseOrder > b.releaseOrder);
}

}  // namespace

ORVBufferPool::~ORVBufferPool() {
    for (std::uint8_t* block : m_allBuffers)
        cv::fastFree(block);
}

ORVBuffer ORVBufferPool::GrabBuffer(std::int64_t minimumSize, std::int64_t allocationSize) {
    checkSize(minimumSize);
    checkSize(allocationSize);
    // A new block smaller than the request would be overrun by its holder.
    allocationSize = std::max(allocationSize, minimumSize);

    std::lock_guard<std::mutex> guard(m_mutex);
    // The exact size is tried first, then the first larger one. With 100, 200 and 300 free, a
    // request for 150 takes the 200.
    auto found = std::find_if(m_freeBuffers.begin(), m_freeBuffers.end(),
                              [&](const ORVBuffer& b) { return b.size == minimumSize; });
    if (found != m_freeBuffers.end()) {
        STEREO_LOG(logDEBUG3) << "ORVBufferPool: re-using buffer of size " << found->size;
    } else {
        found = std::find_if(m_freeBuffers.begin(), m_freeBuffers.end(),
                             [&](const ORVBuffer& b) { return b.size > minimumSize; });
        if (found != m_freeBuffers.end())
            STEREO_LOG(logDEBUG3) << "ORVBufferPool: re-using buffer of size (which is larger than needed) "
                                  << found->size;
    }
    if (found != m_freeBuffers.end()) {
        const ORVBuffer taken = *found;
        // Counts the whole block, not the bytes asked for, to match what ReleaseBuffer subtracts.
        m_currentUsage += taken.size;
        m_freeBuffers.erase(found);
        return taken;
    }

    // Room for every block in the free list, so that a return never allocates.
    m_freeBuffers.reserve(m_allBuffers.size() + 1);
    // Reserved before the allocation so that push_back cannot throw and leave the new block
    // unrecorded.
    m_allBuffers.reserve(m_allBuffers.size() + 1);
    auto* block = static_cast<std::uint8_t*>(cv::fastMalloc(static_cast<std::size_t>(allocationSize)));
    m_allBuffers.push_back(block);
    m_currentUsage += allocationSize;
    const std::int32_t largestFree = m_freeBuffers.empty() ? 0 : m_freeBuffers.back().size;
    // fetch_add returns the value before the addition, so the size is added again for the log.
    const std::int64_t total = BufferPoolCounters::totalCreatedBytes.fetch_add(allocationSize) + allocationSize;
    STEREO_LOG(logDEBUG1) << "ORVBufferPool: didn't find an available and large enough buffer out of "
                          << m_freeBuffers.size() << " buffers (max found=" << largestFree << ")";
    STEREO_LOG(logDEBUG1) << "ORVBufferPool: created buffer of size " << allocationSize << " at "
                          << static_cast<const void*>(block);
    STEREO_LOG(logDEBUG1) << m_allBuffers.size() << ", " << total;
    return ORVBuffer{block, static_cast<std::int32_t>(allocationSize), 0};
}

// A block must come back only once per grab: the list is not checked for duplicates, and a second
// entry would give the same memory to two holders.
void ORVBufferPool::ReleaseBuffer(const ORVBuffer& buffer) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Measured before the subtraction. Usage falls only in this function, so a high point is
    // recorded at the next release after it.
    const auto usage = static_cast<std::uint64_t>(std::max<std::int64_t>(m_currentUsage, 0));
    std::uint64_t peak = BufferPoolCounters::peakUsage.load();
    // A failed exchange reloads `peak`, so the loop ends once this usage is stored or another pool
    // has stored at least as much.
    while (usage > peak && !BufferPoolCounters::peakUsage.compare_exchange_weak(peak, usage)) {
    }
    peak = std::max(peak, usage);
    STEREO_LOG(logDEBUG3) << "max mem=" << peak << " , Current usage =" << usage;
    m_currentUsage -= buffer.size;
    STEREO_LOG(logDEBUG3) << "returned buffer of size " << buffer.size;

    ORVBuffer returned = buffer;
    returned.releaseOrder = m_releaseCounter++;
    m_freeBuffers.push_back(returned);
    std::sort(m_freeBuffers.begin(), m_freeBuffers.end(), freeOrder);
}

std::int64_t ORVBufferPool::currentUsage() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_currentUsage;
}

std::size_t ORVBufferPool::blockCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_allBuffers.size();
}

std::size_t ORVBufferPool::freeBlockCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_freeBuffers.size();
}

PooledMat::~PooledMat() { releasePooledMat(*this); }

namespace {

void layOver(PooledMat& mat, ORVBufferPool& pool, int rows, int cols, int type, std::int64_t allocationSize,
             bool withCapacity) {
    // Checked one by one because two negatives would multiply to a plausible size: -2 x -3 gives
    // 6.
    if (rows < 0 || cols < 0)
        CV_Error(cv::Error::StsBadSize, "createPooledMat: negative size");
    // Widened to 64 bits before multiplying: 50000 x 50000 single bytes is 2.5e9, which GrabBuffer
    // can then refuse instead of seeing a wrapped value.
    const std::int64_t bytes = static_cast<std::int64_t>(rows) * cols * static_cast<std::int64_t>(CV_ELEM_SIZE(type));
    // Returning the old block first lets the same memory serve a new matrix of equal size. If the
    // grab then throws, the matrix is left empty.
    releasePooledMat(mat);
    const ORVBuffer buffer = withCapacity ? pool.GrabBuffer(bytes, allocationSize) : pool.GrabBuffer(bytes);
    // A cv::Mat built over outside memory does not free it, so the block's return rests on
    // ownsBuffer alone.
    static_cast<cv::Mat&>(mat) = cv::Mat(rows, cols, type, buffer.data);
    mat.pool = &pool;
    mat.buffer = buffer;
    mat.ownsBuffer = true;
}

}  // namespace

void createPooledMat(PooledMat& mat, ORVBufferPool& pool, int rows, int cols, int type) {
    layOver(mat, pool, rows, cols, type, 0, false);
}

void createPooledMatOfSize(PooledMat& mat, ORVBufferPool& pool, const cv::Size& size, int type) {
    layOver(mat, pool, size.height, size.width, type, 0, false);
}

// The capacity applies only to a newly made block; a free block that fits rows x cols is taken
// even if it is smaller than allocationSize.
void createPooledMatWithCapacity(PooledMat& mat, ORVBufferPool& pool, int rows, int cols, int type,
                                 std::int64_t allocationSize) {
    layOver(mat, pool, rows, cols, type, allocationSize, true);
}

void releasePooledMat(PooledMat& mat) noexcept {
    if (mat.ownsBuffer) {
        // Cleared before the call so that a later release or the destructor cannot return the
        // block twice.
        mat.ownsBuffer = false;
        try {
            mat.pool->ReleaseBuffer(mat.buffer);
        } catch (...) {
            // Only logging can fail here; the block stays the pool's and is
            // freed with it.
        }
    }
    // Runs without a block too, which drops any memory OpenCV allocated when it re-created the
    // matrix.
    mat.release();
}

}  // namespace ORV_STEREO
