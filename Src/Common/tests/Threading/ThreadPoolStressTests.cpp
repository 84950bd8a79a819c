// Many submitting threads on one worker pool at once: run under
// ThreadSanitizer by tools/tsan.sh; the ordinary build checks nothing is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Src/Common/Threading/ThreadPool.h"
#include "testing/base/Eventually.h"

namespace {

using BV::Threading::ThreadPool;
using BV::Threading::ThreadPriority;

constexpr int THREADS = 8;
constexpr int ROUNDS = 150;

TEST(WorkerPoolStress, SyncAsyncDelayedAndBatchFromManyThreadsThenDisposal) {
    for (int limit : {1, 3}) {
        ThreadPool::Config config;
        config.syncOnCaller = true;
        config.idleTimeout = 0.001;  // workers retire and restart all the time
        std::atomic<int> runs{0};
        std::atomic<int> exits{0};
        auto pool =
            ThreadPool::createThreadPool(limit, "stress", ThreadPriority::Default, config, [&] { exits.fetch_add(1); });
        std::vector<std::thread> callers;
        for (int t = 0; t < THREADS; ++t)
            callers.emplace_back([&, t] {
                for (int i = 0; i < ROUNDS; ++i) {
                    switch ((i + t) % 4) {
                        case 0: pool->runSync([&] { runs.fetch_add(1); }); break;
                        case 1: pool->runAsync([&] { runs.fetch_add(1); }); break;
                        case 2: pool->runAsyncAfter(0.0001, [&] { runs.fetch_add(1); }); break;
                        default: {
                            std::vector<BV::Threading::Task> batch;
                            batch.emplace_back([&] { runs.fetch_add(1); });
                            pool->runAsyncBatch(std::move(batch));
                        }
                    }
                }
            });
        for (auto& caller : callers)
            caller.join();
        // Delayed work is due within a moment; a last sync from one thread
        // then waits behind everything queued before it on a single worker.
        QuorTesting::eventually([&] { return runs.load() >= THREADS * ROUNDS; });
        EXPECT_EQ(runs.load(), THREADS * ROUNDS) << "limit " << limit;
        pool.reset();
    }
}

}  // namespace
