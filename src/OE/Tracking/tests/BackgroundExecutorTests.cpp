/*
 * Checks the executor's two modes: without a worker a job runs inside the call, and with one, jobs
 * run elsewhere while their callbacks wait for the owner to drain the queue.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "src/OE/NFT/BackgroundExecutor.h"

namespace {

TEST(VisionBackgroundExecutor, SynchronousRunsAtOnceAndPassesExceptionsOn) {
    OE::BackgroundExecutor executor(false);
    std::thread::id ranOn;
    executor.RunInBackground([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_THROW(executor.RunInBackground([] { throw std::runtime_error("job failed"); }), std::runtime_error);
    // Synchronous mode creates no pool and leaves nothing queued.
    EXPECT_FALSE(executor.pool);
    EXPECT_EQ(executor.RunQueuedCallbacks(), 0);
}

// Jobs run one at a time in submission order off the caller's thread; their
// callbacks run when the owner drains the queue, in the order queued.
TEST(VisionBackgroundExecutor, AsynchronousJobsRunInOrderAndQueueCallbacks) {
    OE::BackgroundExecutor executor(true);
    std::mutex mutex;
    std::vector<int> jobs, callbacks;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 20; ++i)
        executor.RunInBackground([&, i] {
            {
                std::lock_guard guard(mutex);
                jobs.push_back(i);
                threads.push_back(std::this_thread::get_id());
            }
            // The worker appends while holding the queue's own mutex, as the queue is shared
            // between threads.
            std::lock_guard guard(executor.callbackQueue->mutex);
            executor.callbackQueue->callbacks.emplace_back([&callbacks, i] { callbacks.push_back(i); });
        });
    // The exception must neither end the process nor stop WaitForJobs from returning.
    executor.RunInBackground([] { throw std::runtime_error("lost with its future"); });
    executor.WaitForJobs();
    // All jobs are done, yet no callback has run: finishing a job only queues it. Reading without
    // the lock is fine once the jobs have ended.
    EXPECT_TRUE(callbacks.empty());
    EXPECT_EQ(executor.RunQueuedCallbacks(), 20);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[i] = i;
    EXPECT_EQ(jobs, expected);
    EXPECT_EQ(callbacks, expected);
    for (const std::thread::id id : threads)
        EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
