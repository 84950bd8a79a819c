// The program's end, which the test main runs after the tests: from then on a worker pool's
// worker neither retires nor runs its exit hook (which would meet the process destroying
// its objects), and the pool still runs work. In a process of its own: the end lasts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "Src/Common/Base/ProgramEnd.h"
#include "Src/Common/Threading/BackgroundWork.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "platform/dispatch/Dispatch.h"

using namespace std::chrono_literals;
using BV::Threading::ThreadPool;

namespace {

constexpr double IDLE_TIMEOUT_SECONDS = 0.2;

std::atomic<bool> workerRetired{false};

[[noreturn]] void failWith(const char* reason) {
    std::fprintf(stderr, "%s\n", reason);
    std::_Exit(1);
}

void endTheProgramWhileAPoolWorkerWaits() {
    ThreadPool::Config config;
    config.idleTimeout = IDLE_TIMEOUT_SECONDS;
    auto pool = ThreadPool::createThreadPool(1, "ProgramEnd", BV::Threading::ThreadPriority::Default, config,
                                             [] { workerRetired = true; });
    pool->runSync([] {});  // its worker is up and waits for work
    BV::StartUp::finishProgram();
    if (!Platform::Dispatch::isExiting())
        failWith("the program's end left the worker threads free to end");
    std::this_thread::sleep_for(std::chrono::duration<double>(IDLE_TIMEOUT_SECONDS) * 5);
    if (workerRetired)
        failWith("a pool worker retired after the program's end");
    bool served = false;
    pool->runSync([&served] { served = true; });
    if (!served)
        failWith("the pool ran no work after the program's end");
    std::fprintf(stderr, "at rest and serving\n");
    std::_Exit(0);
}

TEST(ProgramEnd, PoolWorkersStayAtRestAndStillServeAfterTheProgramsEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endTheProgramWhileAPoolWorkerWaits(), testing::ExitedWithCode(0), "at rest and serving");
}

std::atomic<bool> teardownOver{false};

// A thread-local object whose teardown takes a while, as EGL's release of a thread can.
struct SlowTeardown {
    ~SlowTeardown() {
        std::this_thread::sleep_for(200ms);
        teardownOver = true;
    }
};

void endTheProgramWhileAThreadOfItsOwnEnds() {
    std::promise<void> madeItsObjects;
    std::thread([&madeItsObjects] {
        BV::Threading::BackgroundWork::keepUntilThisThreadEnds(BV::Threading::BackgroundWork::Piece());
        thread_local SlowTeardown slow;
        (void)slow;
        madeItsObjects.set_value();
    }).detach();
    madeItsObjects.get_future().wait();
    BV::StartUp::finishProgram();
    if (!teardownOver)
        failWith("the program's end did not wait for a thread's teardown");
    std::fprintf(stderr, "waited for the teardown\n");
    std::_Exit(0);
}

// Background work on a thread of its own is counted until the thread's thread-local
// objects are gone, not only until its function returns.
TEST(ProgramEnd, WaitsForTheTeardownOfAThreadThatKeepsAPiece) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endTheProgramWhileAThreadOfItsOwnEnds(), testing::ExitedWithCode(0), "waited for the teardown");
}

}  // namespace
