// The band workers: kept between runs, every job runs once at the same time as the others,
// and a failing job's exception reaches the caller without costing the workers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/coreimage/BandWorkers.h"

namespace Platform::CoreImage {
namespace {

// How many jobs the current thread has run.
thread_local int jobsOnThisThread = 0;

TEST(BandWorkers, RunsEachJobOnceOnThreadsKeptBetweenRuns) {
    BandWorkers workers(2);
    for (int round = 1; round <= 3; ++round) {
        // Three jobs that each wait until all three run: they end only if they run at the same time.
        std::atomic<int> started{0};
        std::vector<int> seen(3, 0);
        std::vector<std::thread::id> threads(3);
        std::vector<std::function<void()>> jobs;
        for (int i = 0; i < 3; ++i)
            jobs.push_back([&, i] {
                ++started;
                while (started.load() < 3)
                    std::this_thread::yield();
                seen[i] = ++jobsOnThisThread;
                threads[i] = std::this_thread::get_id();
            });
        workers.run(jobs);
        SCOPED_TRACE(round);
        // The last job runs on the caller; the workers' jobs count up on the same threads.
        EXPECT_EQ(threads[2], std::this_thread::get_id());
        EXPECT_NE(threads[0], threads[1]);
        EXPECT_EQ(seen[0], round);
        EXPECT_EQ(seen[1], round);
    }
}

TEST(BandWorkers, MoreJobsThanWorkersAndFailuresReachTheCaller) {
    BandWorkers workers(1);
    std::atomic<int> ran{0};
    std::vector<std::function<void()>> jobs(4, [&] { ++ran; });
    workers.run(jobs);
    EXPECT_EQ(ran.load(), 4);
    // The first failing job's exception, after every job has ended; the workers still run.
    ran = 0;
    jobs[0] = [&] {
        ++ran;
        throw std::runtime_error("first");
    };
    jobs[2] = [&] {
        ++ran;
        throw std::logic_error("third");
    };
    try {
        workers.run(jobs);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(ran.load(), 4);
    std::vector<std::function<void()>> none;
    workers.run(none);
    std::vector<std::function<void()>> again(2, [&] { ++ran; });
    workers.run(again);
    EXPECT_EQ(ran.load(), 6);
}

}  // namespace
}  // namespace Platform::CoreImage
