// The process's exit: once quiesceForExit has been called no worker thread ends (an ending
// thread runs its thread-local teardown, which must not meet the process unloading its
// libraries), the call waits for running items, and work queued later still runs. Each case
// runs in a process of its own: the exit state lasts for the rest of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/internal/RootPool.h"

using namespace std::chrono_literals;

namespace {

std::atomic<bool> workerTornDown{false};

// Lives on the worker thread that made it until that thread ends.
struct TearDownProbe {
    ~TearDownProbe() { workerTornDown = true; }
};

[[noreturn]] void failWith(const char* reason) {
    std::fprintf(stderr, "%s\n", reason);
    std::_Exit(1);
}

void quiesceWhileAnItemRunsThenIdleAndServe() {
    auto queue = Platform::Dispatch::createSerialQueue("exit.probe");
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    queue->async([&started, released] {
        thread_local TearDownProbe probe;
        (void)probe;
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    auto quiet = std::async(std::launch::async, [] { return Platform::Dispatch::quiesceForExit(60s); });
    if (quiet.wait_for(100ms) == std::future_status::ready)
        failWith("the quiesce returned while an item still ran");
    release.set_value();
    if (!quiet.get())
        failWith("the worker threads were not parked in time");
    if (!Platform::Dispatch::isExiting())
        failWith("the process is not marked as exiting");
    // Longer than a worker thread waits for work before it ends.
    std::this_thread::sleep_for(Platform::Dispatch::Detail::IDLE_THREAD_LIFETIME + 2s);
    if (workerTornDown)
        failWith("a worker thread ended after the quiesce");
    bool served = false;
    queue->sync([&served] { served = true; });
    if (!served)
        failWith("work queued after the quiesce did not run");
    std::fprintf(stderr, "parked and served\n");
    std::_Exit(0);
}

TEST(DispatchExit, AfterTheQuiesceWorkerThreadsStayParkedAndStillServeWork) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quiesceWhileAnItemRunsThenIdleAndServe(), testing::ExitedWithCode(0), "parked and served");
}

void quiesceFromAnItem() {
    auto queue = Platform::Dispatch::createSerialQueue("exit.caller");
    std::promise<bool> quiet;
    // An item that exits the process: it does not wait for itself to be parked.
    queue->async([&quiet] { quiet.set_value(Platform::Dispatch::quiesceForExit(2s)); });
    if (!quiet.get_future().get())
        failWith("the quiesce waited for the worker thread that called it");
    std::fprintf(stderr, "quiet around the caller\n");
    std::_Exit(0);
}

TEST(DispatchExit, AnItemThatQuiescesDoesNotWaitForItself) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quiesceFromAnItem(), testing::ExitedWithCode(0), "quiet around the caller");
}

}  // namespace
