/*
 * Tests which block the pool hands out, how it counts them, and when a PooledMat gives its block
 * back. GrabBuffer and ReleaseBuffer move blocks between use and the free list: currentUsage is
 * the bytes handed out, blockCount covers free and used blocks, and freeBlockCount just the idle
 * ones. PooledMat wraps that pair and returns its block on early release, on re-creation or at the
 * end of its scope. Some checks, such as writing a full block or destroying a pool with blocks
 * still out, show their faults only under a sanitizer.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <limits>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {
namespace {

TEST(BufferPoolTest, GrabPicksExactThenSmallestLargerThenNewestThenNew) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> returned;  // grabbed together, then returned in this order
        // A re-used block must hold at least this many bytes; the allocation size below counts
        // when a new block has to be made.
        std::int64_t minimum;
        std::int64_t allocation;
        std::int32_t expectedSize;
        int expectedFrom;  // index into `returned`; -1 for a new block
    };
    const Case cases[] = {
        {"exact size re-used", {1000}, 1000, 1000, 1000, 0},
        {"smallest larger block, whole", {64, 128, 256}, 100, 100, 128, 1},
        {"newest of equal sizes", {100, 100}, 100, 100, 100, 1},
        {"zero bytes take the smallest", {128, 64}, 0, 0, 64, 1},
        {"two-size grab allocates the larger size", {}, 10, 50, 50, -1},
        {"nothing large enough", {64}, 100, 100, 100, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ORVBufferPool pool;
        std::vector<ORVBuffer> blocks;
        // All blocks are taken before any goes back. Returning each one at once would let the
        // second 100-byte grab re-use the first block, and the equal-size case would have one
        // block to choose from.
        for (std::int64_t size : c.returned)
            blocks.push_back(pool.GrabBuffer(size));
        for (const ORVBuffer& block : blocks)
            pool.ReleaseBuffer(block);
        ASSERT_EQ(pool.currentUsage(), 0);

        const ORVBuffer got = pool.GrabBuffer(c.minimum, c.allocation);
        // A larger block is handed out whole, not split: asking for 100 with 64, 128 and 256 free
        // gives size 128, and usage rises by 128.
        EXPECT_EQ(got.size, c.expectedSize);
        EXPECT_EQ(pool.currentUsage(), c.expectedSize);
        if (c.expectedFrom >= 0) {
            EXPECT_EQ(got.data, blocks[static_cast<std::size_t>(c.expectedFrom)].data);
            EXPECT_EQ(pool.blockCount(), c.returned.size());
        } else {
            EXPECT_EQ(pool.blockCount(), c.returned.size() + 1);
        }
        pool.ReleaseBuffer(got);
    }
}

TEST(BufferPoolTest, TwoSizeBlockIsLaterAnExactMatchAndRepeatedSizesAllocateOnce) {
    ORVBufferPool pool;
    const ORVBuffer first = pool.GrabBuffer(10, 50);
    pool.ReleaseBuffer(first);
    const ORVBuffer again = pool.GrabBuffer(50);
    EXPECT_EQ(again.data, first.data);
    pool.ReleaseBuffer(again);

    // Each round holds 9216, 12288 and 9216 bytes at once. The first round finds nothing big
    // enough and allocates three blocks; the other nineteen find exact matches among those
    // returned at the end of the loop body.
    for (int frame = 0; frame < 20; ++frame) {
        PooledMat a, b, c;
        createPooledMat(a, pool, 48, 64, CV_8UC3);
        createPooledMatOfSize(b, pool, cv::Size(64, 48), CV_32F);
        createPooledMat(c, pool, 48, 64, CV_8UC3);
    }
    EXPECT_EQ(pool.blockCount(), 1u + 3u);  // the 50-byte block and one per temporary held together
    EXPECT_EQ(pool.currentUsage(), 0);
}

TEST(BufferPoolTest, SizesOutsideThirtyTwoBitsAreRefused) {
    ORVBufferPool pool;
    // The two values lie just outside the accepted range, one below zero and one above the largest
    // 32-bit signed integer.
    for (std::int64_t size : {std::int64_t{-1}, std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1}) {
        try {
            pool.GrabBuffer(size);
            ADD_FAILURE() << "size " << size << " accepted";
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsBadSize);
        }
    }
    PooledMat huge;
    // 50000 x 50000 x 16 bytes is 4 x 10^10, so the size has to be worked out in 64 bits to be
    // refused instead of wrapping round.
    EXPECT_THROW(createPooledMat(huge, pool, 50000, 50000, CV_32FC4), cv::Exception);
    // The flag must stay false after the throw, or the destructor would hand back a block that was
    // never grabbed.
    EXPECT_FALSE(huge.ownsBuffer);
    EXPECT_EQ(pool.blockCount(), 0u);
}

TEST(BufferPoolTest, AllocationSizeBelowTheMinimumStillCoversTheRequest) {
    ORVBufferPool pool;
    PooledMat mat;
    createPooledMatWithCapacity(mat, pool, 10, 10, CV_8UC1, 1);
    // The capacity of 1 gives way to the 10 x 10 bytes that the matrix needs.
    EXPECT_EQ(mat.buffer.size, 100);
    mat.setTo(7);  // ASan: all 100 bytes are the block's
}

TEST(PooledMatTest, BlockGoesBackOnceWhetherReleasedEarlyReallocatedOrRecreated) {
    ORVBufferPool pool;
    {
        PooledMat mat;
        createPooledMat(mat, pool, 4, 4, CV_8UC1);
        EXPECT_TRUE(mat.isContinuous());
        EXPECT_EQ(mat.data, mat.buffer.data);
        releasePooledMat(mat);
        EXPECT_TRUE(mat.empty());
        EXPECT_FALSE(mat.ownsBuffer);
        EXPECT_EQ(pool.freeBlockCount(), 1u);
    }
    // Still one: the destructor must not return a block that releasePooledMat has already handed
    // back.
    EXPECT_EQ(pool.freeBlockCount(), 1u);

    {
        PooledMat mat;
        createPooledMat(mat, pool, 4, 4, CV_8UC1);
        mat.create(100, 100, CV_32F);  // OpenCV's memory now; the block is still held
        EXPECT_NE(mat.data, mat.buffer.data);
        EXPECT_EQ(pool.currentUsage(), 16);
    }
    EXPECT_EQ(pool.currentUsage(), 0);

    PooledMat mat;
    createPooledMat(mat, pool, 4, 4, CV_8UC1);
    createPooledMat(mat, pool, 8, 8, CV_8UC1);  // the first block is handed back first
    // The 16 bytes of the first block no longer count. It is too small for the 64 now needed, so
    // it stays on the free list.
    EXPECT_EQ(pool.currentUsage(), 64);
    EXPECT_EQ(pool.freeBlockCount(), 1u);
}

TEST(BufferPoolTest, BlocksStillOutAreFreedWithThePool) {
    auto pool = std::make_unique<ORVBufferPool>();
    pool->GrabBuffer(4096);
    pool->ReleaseBuffer(pool->GrabBuffer(128));
    // Takes the 128-byte block just returned, so two blocks are out when the pool goes.
    pool->GrabBuffer(128);
    pool.reset();  // LeakSanitizer checks that both blocks went
    SUCCEED();
}

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
// Locked because a log callback can be called from whichever thread is logging.
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}

TEST(BufferPoolTest, ReturnLineShowsTheUsageBeforeItAndNeverMoreThanThePeak) {
    StereoLog::ReportingLevel() = logDEBUG4;
    g_lines.clear();
    ORVBufferPool pool;
    const ORVBuffer a = pool.GrabBuffer(300);
    const ORVBuffer b = pool.GrabBuffer(200);
    // Installed after the grabs, so that the captured lines are those of the two returns.
    Output2FILE::m_CustomCB = keepLine;
    pool.ReleaseBuffer(a);
    pool.ReleaseBuffer(b);
    Output2FILE::m_CustomCB = nullptr;

    const std::regex maxMem(R"(max mem=(\d+) , Current usage =(\d+)$)");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> shown;
    for (const std::string& line : g_lines) {
        std::smatch m;
        if (std::regex_search(line, m, maxMem))
            shown.emplace_back(std::stoull(m[1]), std::stoull(m[2]));
    }
    ASSERT_EQ(shown.size(), 2u);
    // Usage is reported before subtraction: 300 + 200 = 500 at the first return, then the
    // remaining 200 at the second.
    EXPECT_EQ(shown[0].second, 500u);
    EXPECT_EQ(shown[1].second, 200u);
    for (const auto& [peak, usage] : shown)
        EXPECT_LE(usage, peak);
    // The peak is a static counter that other pools in the same process may have raised, hence at
    // least 500 and not exactly 500.
    EXPECT_GE(BufferPoolCounters::peakUsage.load(), 500u);
    EXPECT_NE(
        std::find_if(g_lines.begin(), g_lines.end(),
                     [](const std::string& l) { return l.find("returned buffer of size 300") != std::string::npos; }),
        g_lines.end());
}

TEST(BufferPoolTest, EightThreadsGrabAndReturnTogether) {
    ORVBufferPool pool;
    StereoLog::ReportingLevel() = logINFO;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&pool, t] {
            for (int i = 0; i < 200; ++i) {
                PooledMat mat;
                // Rows run from 8 to 11, giving four sizes: 128, 144, 160 and 176 bytes.
                createPooledMat(mat, pool, 8 + (i + t) % 4, 16, CV_8UC1);
                mat.setTo(t);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    StereoLog::ReportingLevel() = logDEBUG4;
    EXPECT_EQ(pool.currentUsage(), 0);
    EXPECT_EQ(pool.freeBlockCount(), pool.blockCount());
    // A block of some size is made only when none of that size is free, so each of the four sizes
    // can reach at most one block per thread, 32 in all.
    EXPECT_LE(pool.blockCount(), 8u * 4u);
}

}  // namespace
}  // namespace ORV_STEREO
