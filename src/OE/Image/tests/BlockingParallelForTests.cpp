#include "src/OE/Image/BlockingParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/core/utility.hpp>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct Counts {
    std::vector<std::atomic<int>> runs;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    explicit Counts(int n) : runs(size_t(n)) {}
};

void countTask(int start, int end, void* data) {
    auto& counts = *static_cast<Counts*>(data);
    for (int i = start; i < end; ++i)
        ++counts.runs[size_t(i)];
    const std::lock_guard lock(counts.mutex);
    counts.threads.insert(std::this_thread::get_id());
}

// Every task runs exactly once, over many loops in a row, whatever the width.
TEST(BlockingParallelForTest, RunsEveryTaskOnce) {
    for (const int width : {1, 2, 5}) {
        OE::BlockingParallelFor pool(width);
        EXPECT_EQ(pool.getNumThreads(), width);
        for (const int tasks : {1, 2, 7, 64}) {
            for (int repeat = 0; repeat < 50; ++repeat) {
                Counts counts(tasks);
                pool.parallel_for(tasks, countTask, &counts);
                for (int i = 0; i < tasks; ++i)
                    ASSERT_EQ(counts.runs[size_t(i)].load(), 1) << width << " " << tasks << " " << i;
            }
        }
    }
}

void throwOnThree(int start, int, void*) {
    if (start == 3)
        throw std::runtime_error("task three");
}

// A task's exception reaches the caller, and the pool still runs the next loop.
TEST(BlockingParallelForTest, ThrowsATasksErrorAfterTheLoop) {
    OE::BlockingParallelFor pool(3);
    EXPECT_THROW(pool.parallel_for(8, throwOnThree, nullptr), std::runtime_error);
    Counts counts(8);
    pool.parallel_for(8, countTask, &counts);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(counts.runs[size_t(i)].load(), 1);
}

struct Nested {
    OE::BlockingParallelFor* pool;
    std::atomic<int> inner{0};
};

void innerTask(int start, int end, void* data) { static_cast<Nested*>(data)->inner += end - start; }

void outerTask(int, int, void* data) {
    auto& nested = *static_cast<Nested*>(data);
    nested.pool->parallel_for(4, innerTask, &nested);
}

// A loop inside a task runs on that task's thread instead of waiting for the pool.
TEST(BlockingParallelForTest, NestedLoopsRunInline) {
    OE::BlockingParallelFor pool(3);
    Nested nested{&pool};
    pool.parallel_for(6, outerTask, &nested);
    EXPECT_EQ(nested.inner.load(), 24);
}

// Two threads' loops at once both finish with every task run once.
TEST(BlockingParallelForTest, LoopsFromTwoThreads) {
    OE::BlockingParallelFor pool(4);
    Counts a(32), b(32);
    std::thread other([&] {
        for (int i = 0; i < 200; ++i) {
            Counts c(16);
            pool.parallel_for(16, countTask, &c);
            for (auto& r : c.runs)
                ASSERT_EQ(r.load(), 1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        Counts c(16);
        pool.parallel_for(16, countTask, &c);
        for (auto& r : c.runs)
            ASSERT_EQ(r.load(), 1);
    }
    other.join();
}

// A new width takes effect; width 0 runs on the caller alone.
TEST(BlockingParallelForTest, SetNumThreads) {
    OE::BlockingParallelFor pool(2);
    EXPECT_EQ(pool.setNumThreads(4), 4);
    EXPECT_EQ(pool.getNumThreads(), 4);
    EXPECT_EQ(pool.setNumThreads(0), 1);
    Counts counts(5);
    pool.parallel_for(5, countTask, &counts);
    EXPECT_EQ(counts.threads.size(), 1u);
    EXPECT_EQ(*counts.threads.begin(), std::this_thread::get_id());
}

// Through OpenCV: its loops cover the whole range and an OpenCV operation gives
// the same result as on OpenCV's own backend.
TEST(BlockingParallelForTest, OpenCvLoopsRunOnIt) {
    cv::Mat image(480, 640, CV_32F);
    cv::randu(image, 0.f, 1.f);
    cv::Mat before;
    cv::GaussianBlur(image, before, cv::Size(7, 7), 2.0);
    const int threads = cv::getNumThreads();
    OE::useBlockingParallelFor();
    EXPECT_EQ(cv::getNumThreads(), threads);
    std::vector<std::atomic<int>> rows(1000);
    cv::parallel_for_(cv::Range(0, 1000), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i)
            ++rows[size_t(i)];
    });
    for (auto& row : rows)
        ASSERT_EQ(row.load(), 1);
    cv::Mat after;
    cv::GaussianBlur(image, after, cv::Size(7, 7), 2.0);
    EXPECT_EQ(cv::norm(before, after, cv::NORM_INF), 0.0);
}

}  // namespace
