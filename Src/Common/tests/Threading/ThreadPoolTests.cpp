/*
 * Covers the two kinds of thread pool that createThreadPool can return: one that wraps a dispatch
 * queue and one that keeps its own workers. The configuration, the limit and the exit hook decide
 * which is made; tests that need worker counts cast the result to the concrete type. Work goes in
 * through runSync, runAsync, runAsyncAfter, runAsyncBatch or runAsyncFuture, and the tests follow
 * its order, its thread, its exceptions and its fate when the pool is dropped. Tasks mostly
 * capture locals by reference, so a test has to wait for them before those locals go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Threading/ThreadPoolCommon.h"
#include "Src/Common/Threading/ThreadPoolGCD.h"
#include "Src/Common/Utils.h"
#include "testing/base/Eventually.h"
#include "testing/engine/LogCapture.h"

using namespace std::chrono_literals;
using BV::Threading::ThreadPool;
using BV::Threading::ThreadPriority;

namespace {

using WorkerPool = BV::Threading::ThreadPoolCommon<BV::Threading::ThreadImplGCD>;
using QuorTesting::eventually;

// Builds the settings for a worker pool. By default its workers do not retire, which keeps the
// live count steady, and runSync hands its task to a worker instead of running it on the caller.
ThreadPool::Config workerConfig(double idleTimeout = BV::Threading::NEVER_RETIRE, bool syncOnCaller = false) {
    ThreadPool::Config config;
    config.syncOnCaller = syncOnCaller;
    config.idleTimeout = idleTimeout;
    return config;
}

TEST(ThreadPoolCreate, PicksQueueOrWorkerPoolFromConfig) {
    // Both flags set, a finite idle timeout and no exit hook together select a dispatch queue.
    ThreadPool::Config tracking{true, true, 1.0};
    auto serial = ThreadPool::createThreadPool(1, "Tracking", ThreadPriority::UserInitiated, tracking);
    auto* gcd = dynamic_cast<BV::Threading::ThreadPoolGCD*>(serial.get());
    ASSERT_NE(gcd, nullptr);
    ASSERT_TRUE(gcd->ownsQueue());
    EXPECT_EQ(gcd->targetQueue()->label(), "com.brvn.Tracking");
    EXPECT_TRUE(gcd->targetQueue()->isSerial());
    // The UserInitiated priority reaches the queue as quality-of-service value 25.
    EXPECT_EQ(static_cast<int>(gcd->targetQueue()->qos()), 25);

    // The same settings with a limit above one give a concurrent queue.
    auto concurrent = ThreadPool::createThreadPool(4, "Wide", ThreadPriority::Utility, tracking);
    auto* wide = dynamic_cast<BV::Threading::ThreadPoolGCD*>(concurrent.get());
    ASSERT_NE(wide, nullptr);
    EXPECT_FALSE(wide->targetQueue()->isSerial());

    // A never-retire timeout, a clear flag or a hook each ask for a worker pool.
    struct Case {
        // Every case departs from the queue settings above in one respect only, so each condition
        // is shown to be enough by itself.
        ThreadPool::Config config;
        bool hook;
    } cases[] = {{{true, true, BV::Threading::NEVER_RETIRE}, false},
                 {{false, true, 1.0}, false},
                 {{true, false, 1.0}, false},
                 {{true, true, 1.0}, true}};
    for (auto& c : cases) {
        // Left empty unless the case asks for a hook; an empty one counts as none. It is made anew
        // in each pass because it is moved into the pool.
        BV::Threading::WorkerExitHook hook;
        if (c.hook)
            hook = [] {};
        auto pool = ThreadPool::createThreadPool(1, "Worker", ThreadPriority::Default, c.config, std::move(hook));
        auto* worker = dynamic_cast<WorkerPool*>(pool.get());
        ASSERT_NE(worker, nullptr);
        EXPECT_EQ(worker->label(), "com.brvn.Worker");
    }
}

TEST(ThreadPoolShared, OnePoolPerPriorityClass) {
    // The value 7 falls into the same class as Default, and so yields the same pool object.
    EXPECT_EQ(ThreadPool::sharedWorkerPool(ThreadPriority::Default).get(),
              ThreadPool::sharedWorkerPool(static_cast<ThreadPriority>(7)).get());
    EXPECT_NE(ThreadPool::sharedWorkerPool(ThreadPriority::UserInteractive).get(),
              ThreadPool::sharedWorkerPool(ThreadPriority::Default).get());
    auto* shared =
        dynamic_cast<BV::Threading::ThreadPoolGCD*>(ThreadPool::sharedWorkerPool(ThreadPriority::Background).get());
    ASSERT_NE(shared, nullptr);
    // A shared pool only borrows one of the global queues, so it does not count as the owner of
    // its target.
    EXPECT_FALSE(shared->ownsQueue());
    EXPECT_EQ(shared->targetQueue(), Platform::Dispatch::globalQueue(Platform::Dispatch::GlobalPriority::Background));

    std::promise<std::string> label;
    ThreadPool::sharedWorkerPool(ThreadPriority::UserInitiated)->runAsync([&] {
        // The label must be read inside the task, because it tells which queue the current code
        // runs on.
        label.set_value(Platform::Dispatch::currentQueueLabel());
    });
    auto seen = label.get_future();
    // Waiting with a limit first makes a lost task fail the test; get() alone would hang.
    ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(seen.get(), "global.high");
}

TEST(WorkerPool, DelayedTasksRunInDueOrderAndBeforeQueuedOnes) {
    auto pool = ThreadPool::createThreadPool(1, "Delays", ThreadPriority::Default, workerConfig());
    std::mutex m;
    std::vector<std::string> order;
    auto record = [&](std::string name) {
        std::lock_guard lock(m);
        order.push_back(std::move(name));
    };
    // Submitted first but due last: delayed tasks are ordered by due time, not by submission.
    pool->runAsyncAfter(0.2, [&] { record("0.2"); });
    pool->runAsyncAfter(0.1, [&] { record("0.1"); });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(m);
        return order.size() == 2;
    }));
    // Read without the lock because both records have been seen under it and no other task is left
    // to write.
    EXPECT_EQ(order, (std::vector<std::string>{"0.1", "0.2"}));

    // Hold the only worker, queue a task, let a delayed one fall due: the
    // delayed task is taken first.
    order.clear();
    std::promise<void> release;
    pool->runAsync([f = release.get_future().share()] { f.wait(); });
    pool->runAsync([&] { record("queued"); });
    pool->runAsyncAfter(0.01, [&] { record("delayed"); });
    // Well past the 0.01 s delay, so the delayed task is due while the worker is still blocked.
    // Both tasks are then waiting when the worker is let go.
    std::this_thread::sleep_for(60ms);
    release.set_value();
    pool->runSync([] {});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(m);
        return order.size() == 2;
    }));
    EXPECT_EQ(order, (std::vector<std::string>{"delayed", "queued"}));
}

TEST(WorkerPool, IdleWorkerRetiresRunsHookAndNextTaskStartsOne) {
    std::atomic<int> exits{0};
    auto pool =
        ThreadPool::createThreadPool(1, "Retiring", ThreadPriority::Default, workerConfig(0.2), [&] { ++exits; });
    auto* worker = dynamic_cast<WorkerPool*>(pool.get());
    ASSERT_NE(worker, nullptr);
    pool->runSync([] {});
    ASSERT_TRUE(eventually([&] { return worker->liveWorkers() == 0; }));
    // Read without a further wait, so the hook must have run by the time the worker leaves the
    // live count.
    EXPECT_EQ(exits.load(), 1);

    std::promise<void> ran;
    pool->runAsync([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    // The pool outlives its last worker: the new task started another, which stays counted until
    // it has been idle for 0.2 s.
    EXPECT_EQ(worker->liveWorkers(), 1);
}

TEST(WorkerPool, RunSyncOnCallerOnlyWhenAllowedAndIdle) {
    auto onCaller = ThreadPool::createThreadPool(1, "SyncCaller", ThreadPriority::Default, workerConfig(1e9, true));
    auto* worker = dynamic_cast<WorkerPool*>(onCaller.get());
    // A new pool starts a worker by itself. Until that worker has settled into waiting the pool is
    // not idle, and runSync could go to the worker instead of the caller.
    ASSERT_TRUE(eventually([&] { return worker->idleWorkers() == worker->liveWorkers(); }));
    std::thread::id ranOn;
    onCaller->runSync([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // The held-still worker resumes after the inline task.
    std::promise<void> after;
    onCaller->runAsync([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(10s), std::future_status::ready);

    // With syncOnCaller off, even an idle pool passes the task to its worker.
    auto onWorker = ThreadPool::createThreadPool(1, "SyncWorker", ThreadPriority::Default, workerConfig());
    std::string label;
    onWorker->runSync([&] {
        ranOn = std::this_thread::get_id();
        label = Platform::Dispatch::currentQueueLabel();
    });
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(label, "com.brvn.SyncWorker");
    // What the task holds is released on the worker too, as a queued task's is.
    struct NotesItsReleaseThread {
        std::thread::id* releasedOn;
        // Overwrites the noted thread on every destruction, so the last object to go decides the
        // value.
        ~NotesItsReleaseThread() { *releasedOn = std::this_thread::get_id(); }
    };
    std::thread::id releasedOn;
    // The temporary copied into the shared object is destroyed here, which first notes the calling
    // thread. The check below can therefore pass only if the worker's later release overwrites
    // that value.
    auto held = std::make_shared<NotesItsReleaseThread>(NotesItsReleaseThread{&releasedOn});
    // The task takes over the only reference. The result is compared right after the call, so the
    // release must be over before runSync returns.
    onWorker->runSync([held = std::move(held), &ranOn] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(releasedOn, ranOn);
}

// A task run inline on the caller belongs to the pool as one on its worker
// does: a runSync nested in it must not queue behind the held-still worker.
TEST(WorkerPool, RunSyncNestedInAnInlineTaskRunsInline) {
    auto pool = ThreadPool::createThreadPool(1, "InlineNested", ThreadPriority::Default, workerConfig(1e9, true));
    auto* worker = dynamic_cast<WorkerPool*>(pool.get());
    ASSERT_TRUE(eventually([&] { return worker->idleWorkers() == worker->liveWorkers(); }));
    // Shared with the thread, as is the pool: after a deadlock the thread is detached and may
    // outlive this test's locals.
    auto finished = std::make_shared<std::promise<std::pair<std::thread::id, std::thread::id>>>();
    // On a thread of its own, so that a deadlock fails the test instead of hanging it.
    std::thread caller([pool, finished] {
        std::thread::id outer, inner;
        pool->runSync([&] {
            outer = std::this_thread::get_id();
            pool->runSync([&] { inner = std::this_thread::get_id(); });
        });
        finished->set_value({outer, inner});
    });
    // Taken before join or detach, since either leaves the thread object with an empty id.
    const std::thread::id callerId = caller.get_id();
    auto result = finished->get_future();
    if (result.wait_for(10s) != std::future_status::ready) {
        caller.detach();
        FAIL() << "nested runSync deadlocked";
    }
    caller.join();
    const auto [outer, inner] = result.get();
    EXPECT_EQ(outer, callerId);
    EXPECT_EQ(inner, callerId);
}

// Work submitted while a task runs inline finds the worker held still; it
// runs once the inline task ends, with no later submission to wake the worker.
TEST(WorkerPool, WorkSubmittedDuringAnInlineTaskRunsAfterIt) {
    // One way of submitting work from inside an inline task. The lambdas capture nothing, so they
    // convert to plain function pointers and receive the pool and the promise as arguments.
    struct Case {
        const char* name;
        void (*submit)(ThreadPool&, std::promise<void>&);
    };
    const Case cases[] = {
        {"queued", [](ThreadPool& pool, std::promise<void>& ran) { pool.runAsync([&ran] { ran.set_value(); }); }},
        {"delayed",
         [](ThreadPool& pool, std::promise<void>& ran) { pool.runAsyncAfter(0.01, [&ran] { ran.set_value(); }); }},
    };
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            std::promise<void> ran;  // outlives the pool, whose disposal runs what is left
            auto pool =
                ThreadPool::createThreadPool(1, "InlineThenWork", ThreadPriority::Default, workerConfig(1e9, true));
            auto* worker = dynamic_cast<WorkerPool*>(pool.get());
            ASSERT_TRUE(eventually([&] { return worker->idleWorkers() == worker->liveWorkers(); }));
            std::thread::id inlineOn;
            pool->runSync([&] {
                inlineOn = std::this_thread::get_id();
                c.submit(*pool, ran);
                // Lets the woken worker see the hold and go back to waiting.
                std::this_thread::sleep_for(50ms);
            });
            // Confirms that the task really ran on the caller; on a worker there would have been
            // no hold, and the case would prove nothing.
            ASSERT_EQ(inlineOn, std::this_thread::get_id());
            EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
        }
    }
}

TEST(WorkerPool, RunSyncRethrowsOnCallerAndPoolGoesOn) {
    // With false the exception has to cross from the worker to the caller; with true the task may
    // also throw while running inline. The second runSync shows that the pool is still able to
    // take work in both settings.
    for (bool syncOnCaller : {false, true}) {
        auto pool =
            ThreadPool::createThreadPool(1, "Throwing", ThreadPriority::Default, workerConfig(1e9, syncOnCaller));
        EXPECT_THROW(pool->runSync([] { throw std::runtime_error("sync failure"); }), std::runtime_error);
        int value = 0;
        pool->runSync([&] { value = 3; });
        EXPECT_EQ(value, 3);
    }
}

TEST(WorkerPool, GrowsToTheWorkerLimitAndNoFurther) {
    auto pool = ThreadPool::createThreadPool(3, "Growing", ThreadPriority::Default, workerConfig());
    auto* worker = dynamic_cast<WorkerPool*>(pool.get());
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> running{0}, finished{0};
    // Each task blocks, so every submission finds the workers busy.
    for (int i = 1; i <= 6; ++i) {
        // The shared future is copied into each task, so every task waits on its own copy, while
        // the counters are captured by reference.
        pool->runAsync([&, released] {
            ++running;
            released.wait();
            ++finished;
        });
        // The expected count is i up to the limit: after the second submission two tasks run,
        // after the fifth still three, with the rest queued. Waiting in each pass makes sure the
        // earlier workers are busy before the next submission.
        ASSERT_TRUE(eventually([&] { return running.load() == std::min(i, 3); })) << i;
    }
    // Gives a surplus worker time to appear, since the loop above would be satisfied as soon as
    // three tasks ran.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(running.load(), 3);
    EXPECT_EQ(worker->liveWorkers(), 3);
    release.set_value();
    // Also keeps the counters alive until all six tasks have finished with them.
    EXPECT_TRUE(eventually([&] { return finished.load() == 6; }));
}

// A worker is started only for a submission that finds none idle: tasks
// queued together while one worker idles all go to that worker, in order.
TEST(WorkerPool, ABurstFindingAnIdleWorkerStartsNoOther) {
    auto pool = ThreadPool::createThreadPool(3, "Burst", ThreadPriority::Default, workerConfig());
    auto* worker = dynamic_cast<WorkerPool*>(pool.get());
    // The burst has to find the first worker already waiting; submitted earlier, it could find
    // none idle and start another.
    ASSERT_TRUE(eventually([&] { return worker->idleWorkers() == 1; }));
    std::mutex mutex;
    std::vector<std::pair<int, std::thread::id>> runs;
    std::vector<BV::Threading::Task> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.emplace_back([&, i] {
            // The lock guards the vector against the reads below, and would keep it whole if tasks
            // did land on several workers.
            std::lock_guard lock(mutex);
            runs.emplace_back(i, std::this_thread::get_id());
        });
    pool->runAsyncBatch(std::move(tasks));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return runs.size() == 3;
    }));
    for (int i = 0; i < 3; ++i) {
        // Position i must hold task i, and all three must share the thread of the first: one
        // worker took the whole batch in order.
        EXPECT_EQ(runs[i].first, i);
        EXPECT_EQ(runs[i].second, runs[0].second);
    }
    EXPECT_EQ(worker->liveWorkers(), 1);
}

// Workers that went to sleep are woken for tasks queued one at a time: a task
// never waits behind a busy worker while another sleeps.
TEST(WorkerPool, SleepingWorkersWakeForTasksQueuedOneByOne) {
    auto pool = ThreadPool::createThreadPool(3, "Sleepers", ThreadPriority::Default, workerConfig());
    auto* worker = dynamic_cast<WorkerPool*>(pool.get());
    {
        // Each task holds its worker until all three run, so each submission
        // finds no idle worker and starts one; the three then fall asleep.
        std::atomic<int> started{0};
        for (int i = 1; i <= 3; ++i) {
            pool->runAsync([&] {
                ++started;
                // Holds the worker until the third task has started. If that does not happen the
                // wait gives up, so a failure does not block the pool for good.
                eventually([&] { return started.load() == 3; });
            });
            ASSERT_TRUE(eventually([&] { return started.load() == i; }));
        }
        // Besides letting the workers fall asleep, this keeps the counter in this block alive
        // until the tasks no longer read it.
        ASSERT_TRUE(eventually([&] { return worker->idleWorkers() == 3; }));
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Each task waits for all three to run at once.
        std::atomic<int> running{0}, together{0};
        for (int i = 0; i < 3; ++i) {
            pool->runAsync([&] {
                ++running;
                // A task counts itself only if it saw all three running. If one were left queued
                // behind a busy worker, running would stay below 3 and together could not reach 3.
                if (eventually([&] { return running.load() == 3; }))
                    ++together;
            });
        }
        ASSERT_TRUE(eventually([&] { return together.load() == 3; }));
        // All workers must be idle again before the next round, so that each round starts by
        // waking them. It also means that no task still uses this round's counters.
        ASSERT_TRUE(eventually([&] { return worker->idleWorkers() == 3; }));
        EXPECT_EQ(worker->liveWorkers(), 3);
    }
    // One worker busy for long: a new task goes to a sleeping one.
    std::promise<void> release;
    auto released = release.get_future().share();
    pool->runAsync([released] { released.wait(); });
    std::atomic<bool> ran{false};
    // One worker is blocked and two are asleep, so this can run before release is set only if a
    // sleeping worker is woken.
    pool->runAsync([&] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
    release.set_value();
}

TEST(WorkerPool, RunAsyncFutureCarriesResultAndException) {
    auto pool = ThreadPool::createThreadPool(2, "Futures", ThreadPriority::Default, workerConfig());
    // The arguments after the callable are passed to it when it runs: 2 + 40 = 42.
    auto sum = pool->runAsyncFuture([](int a, int b) { return a + b; }, 2, 40);
    EXPECT_EQ(sum.get(), 42);
    // The return type is spelled out because a body that only throws would be deduced as void. The
    // exception is kept in the future and comes out of get().
    auto failing = pool->runAsyncFuture([]() -> int { throw std::logic_error("in future"); });
    EXPECT_THROW(failing.get(), std::logic_error);
}

TEST(WorkerPool, BatchRunsEveryTaskInOrderOnOneWorker) {
    auto pool = ThreadPool::createThreadPool(1, "Batch", ThreadPriority::Default, workerConfig());
    std::vector<int> order;
    std::vector<BV::Threading::Task> tasks;
    for (int i = 0; i < 5; ++i)
        tasks.emplace_back([&order, i] { order.push_back(i); });
    pool->runAsyncBatch(std::move(tasks));
    // Queued behind the batch on the only worker, so its return means that all five tasks are done
    // and the vector can be read without a lock.
    pool->runSync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WorkerPool, DisposalRunsQueuedTasksThenLastWorkerDestroysPool) {
    auto pool = ThreadPool::createThreadPool(1, "Disposed", ThreadPriority::Default, workerConfig());
    std::promise<void> release;
    std::atomic<int> ran{0};
    // Blocks the only worker, so the tasks below are still queued when the pool is let go.
    pool->runAsync([f = release.get_future().share()] { f.wait(); });
    for (int i = 0; i < 3; ++i)
        pool->runAsync([&] { ++ran; });
    // A far-off delayed task never runs; it goes with the pool.
    auto sentinel = std::make_shared<int>(0);
    // Watches for the end of the delayed task without keeping it alive: the move into the closure
    // below leaves the task as the only owner.
    std::weak_ptr<int> watch = sentinel;
    pool->runAsyncAfter(3600, [s = std::move(sentinel)] { ++*s; });
    // Returns while the worker is still blocked. Disposal that waited for the workers here would
    // deadlock, because release is set only afterwards.
    pool.reset();
    EXPECT_FALSE(watch.expired());
    release.set_value();
    // The delayed task goes only when the pool itself does, after the queue has been run down, so
    // the count of 3 can be checked at once.
    EXPECT_TRUE(eventually([&] { return watch.expired(); }));
    EXPECT_EQ(ran.load(), 3);
}

TEST(WorkerPool, PoolsDisposedWhileBusyRunEveryQueuedTask) {
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) {
        // Each pool is dropped at the end of its pass, probably with tasks still queued or
        // running. Over all passes that makes 50 * 10 = 500 tasks, and the wait below keeps the
        // counter alive until the last of them.
        auto pool = ThreadPool::createThreadPool(2, "Churn", ThreadPriority::Default, workerConfig());
        for (int t = 0; t < 10; ++t)
            pool->runAsync([&] { ++ran; });
    }
    EXPECT_TRUE(eventually([&] { return ran.load() == 500; }));
}

TEST(WorkerPool, WorkerThreadNameIsTheFullLabel) {
    auto pool = ThreadPool::createThreadPool(1, "ResourceLoaderWithALongName", ThreadPriority::Default, workerConfig());
    std::string name;
    // The name is read inside the task, on the worker itself. On Linux the kernel keeps only 15
    // characters of a thread name, while this label has 36, so the full text has to be kept
    // elsewhere.
    pool->runSync([&] { name = BV::Utils::getThisThreadName(); });
    EXPECT_EQ(name, "com.brvn.ResourceLoaderWithALongName");
}

TEST(ThreadPoolDelays, ExtremeDelaysNeitherOverflowNorLoseTasks) {
    auto worker = ThreadPool::createThreadPool(1, "ExtremeWorker", ThreadPriority::Default, workerConfig());
    auto queue = ThreadPool::createThreadPool(1, "ExtremeQueue", ThreadPriority::Default, {true, true, 1.0});
    for (auto* pool : {worker.get(), queue.get()}) {
        // Such a delay does not fit a 64-bit count of clock ticks. It has to be bounded before
        // conversion, and must not hold up the tasks submitted after it.
        pool->runAsyncAfter(1e300, [] {});  // effectively never
        std::promise<void> nan, negative;
        // Comparisons with NaN are false, so it can slip past an ordinary range check. Both pools
        // treat it as due, and likewise a negative delay.
        pool->runAsyncAfter(std::nan(""), [&] { nan.set_value(); });
        pool->runAsyncAfter(-5.0, [&] { negative.set_value(); });
        EXPECT_EQ(nan.get_future().wait_for(10s), std::future_status::ready);
        EXPECT_EQ(negative.get_future().wait_for(10s), std::future_status::ready);
    }
}

TEST(WorkerPool, NestedRunSyncOnOwnPoolRunsInlineAndZeroLimitGetsAWorker) {
    auto pool = ThreadPool::createThreadPool(1, "Nested", ThreadPriority::Default, workerConfig());
    std::promise<bool> inlineOnWorker;
    pool->runAsync([&] {
        auto outer = std::this_thread::get_id();
        std::thread::id inner;
        // The pool's only worker is busy with the outer task, so a queued inner one would wait for
        // itself. Run inline, it reports the same thread id.
        pool->runSync([&] { inner = std::this_thread::get_id(); });
        inlineOnWorker.set_value(inner == outer);
    });
    auto result = inlineOnWorker.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(result.get());

    // In place before the pool is created, so that the message about the limit is caught.
    BV::Testing::LogCapture log(BV::Testing::LogCapture::KEEP_MASK);
    auto empty = ThreadPool::createThreadPool(0, "NoWorkers", ThreadPriority::Default, workerConfig());
    int value = 0;
    // With no worker at all this call would have nothing to run its task; the limit is raised to 1
    // instead, and that is logged exactly once.
    empty->runSync([&] { value = 1; });
    EXPECT_EQ(value, 1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "com.brvn.NoWorkers: worker limit 0 raised to 1\n");
}

TEST(ThreadPoolFailures, ExceptionEscapingAsyncTaskIsLoggedAndPoolGoesOn) {
    BV::Testing::LogCapture errors(BV::Testing::LogCapture::KEEP_MASK);
    auto worker = ThreadPool::createThreadPool(1, "Faulty", ThreadPriority::Default, workerConfig());
    auto queue = ThreadPool::createThreadPool(1, "FaultyQueue", ThreadPriority::Default, {true, true, 1.0});
    for (auto* pool : {worker.get(), queue.get()}) {
        // No caller waits for this task, so its exception can only be logged, under the label of
        // the pool it escaped from.
        pool->runAsync([] { throw std::runtime_error("task failed"); });
        std::promise<void> next;
        pool->runAsync([&] { next.set_value(); });
        // Each pool runs one task at a time, so this task starts only after the throwing one is
        // over. Waiting for it before going on to the next pool keeps the log lines in the order
        // checked below.
        ASSERT_EQ(next.get_future().wait_for(10s), std::future_status::ready);
    }
    ASSERT_TRUE(eventually([&] { return errors.lines().size() >= 2; }));
    auto lines = errors.lines();
    EXPECT_NE(lines[0].find("com.brvn.Faulty"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("task failed"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("com.brvn.FaultyQueue"), std::string::npos) << lines[1];
}

TEST(ThreadPoolGCD, SyncAndAfterOnOwnSerialQueue) {
    auto pool = ThreadPool::createThreadPool(1, "GcdSerial", ThreadPriority::Utility, {true, true, 2.0});
    std::vector<int> order;
    pool->runAsync([&] { order.push_back(1); });
    // On a serial queue this waits behind the task before it, so the order is fixed and the vector
    // needs no lock.
    pool->runSync([&] { order.push_back(2); });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_THROW(pool->runSync([] { throw std::runtime_error("x"); }), std::runtime_error);

    std::promise<void> later;
    // Taken before the submission, so the measured time covers the whole delay. The check sets
    // only a lower bound, as a loaded machine may run the task late.
    auto start = std::chrono::steady_clock::now();
    pool->runAsyncAfter(0.05, [&] { later.set_value(); });
    ASSERT_EQ(later.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

}  // namespace
