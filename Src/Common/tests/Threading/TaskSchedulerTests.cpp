/*
 * Checks a scheduler that runs tasks on the calling thread and can be held.
 * waitForAllTasksToComplete waits for running tasks and then leaves a hold in place, which one
 * continueTasks call lifts. During a hold runTask blocks, while tryRunTask and tryStartTask
 * refuse.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "Src/Common/Threading/TaskScheduler.h"

using namespace std::chrono_literals;

namespace {

TEST(TaskScheduler, HoldsNestAndTryRunRefusesDuringHold) {
    BV::TaskScheduler scheduler;
    int runs = 0;
    EXPECT_TRUE(scheduler.tryRunTask([&] { ++runs; }));
    scheduler.waitForAllTasksToComplete();
    // A second hold on top of the first; each needs its own continueTasks.
    scheduler.waitForAllTasksToComplete();
    EXPECT_FALSE(scheduler.tryRunTask([&] { ++runs; }));
    EXPECT_FALSE(scheduler.tryStartTask());

    std::atomic<bool> ran{false};
    // Blocks inside runTask, so it needs a thread of its own while this one lifts the holds.
    std::thread waiter([&] { scheduler.runTask([&] { ran = true; }); });
    scheduler.continueTasks();
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(ran.load());  // one hold is still in place
    scheduler.continueTasks();
    waiter.join();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(runs, 1);
}

TEST(TaskScheduler, WaitForAllWaitsForRunningTasks) {
    BV::TaskScheduler scheduler;
    std::promise<void> started, release;
    std::atomic<bool> finished{false};
    std::thread runner([&] {
        scheduler.runTask([&] {
            started.set_value();
            release.get_future().wait();
            finished = true;
        });
    });
    started.get_future().wait();
    auto waited = std::async(std::launch::async, [&] {
        scheduler.waitForAllTasksToComplete();
        return finished.load();
    });
    // The timeout shows that the wait is held up by the task, which cannot finish before release
    // is set.
    EXPECT_EQ(waited.wait_for(30ms), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(waited.get());
    runner.join();
    scheduler.continueTasks();
}

TEST(TaskScheduler, ThrowingTaskReleasesItsCount) {
    BV::TaskScheduler scheduler;
    // Both ways of running a task must drop its count as the exception passes; a count left behind
    // would keep the wait below from ending.
    EXPECT_THROW(scheduler.runTask([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_THROW(scheduler.tryRunTask([] { throw std::runtime_error("y"); }), std::runtime_error);
    auto waited = std::async(std::launch::async, [&] { scheduler.waitForAllTasksToComplete(); });
    EXPECT_EQ(waited.wait_for(10s), std::future_status::ready);
    scheduler.continueTasks();
}

}  // namespace
