/*
 * Checks a thread pool that returns a future for each item, and a reusable task that is launched
 * on it repeatedly. The tests cover order, draining on stop, errors, retiring a pool and leaving
 * the process while an item runs. Sleeps keep work in flight and promises fix the order of events.
 * State that an item may use after its test has returned is held by shared pointers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "src/OE/Debug/ReusableTask.h"
#include "src/OE/Debug/ThreadPool.h"

namespace {

using OE::PlatformSpecific::iOS::ThreadPool;

TEST(VisionThreadPool, OneThreadRunsItemsInOrderOffTheCaller) {
    ThreadPool pool(1);
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    std::vector<std::future<std::string>> futures;
    for (int i = 0; i < 20; ++i)
        futures.push_back(pool.enqueue(
            [&](int worker, int index) {
                // A non-zero earlier count means that another item is still between this line and
                // the matching fetch_sub; the sleep widens that window.
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                {
                    std::lock_guard guard(mutex);
                    // Packs both numbers into one: item 3 on worker 0 gives 30, and another worker
                    // number would change the value.
                    order.push_back(index * 10 + worker);
                }
                running.fetch_sub(1);
                return Platform::Dispatch::currentQueueLabel();
            },
            i));
    // get waits for each item, so once this loop is over nothing writes to overlapped or order,
    // and both can be read without the lock.
    for (auto& future : futures)
        EXPECT_EQ(future.get(), "com.velmo.oedispatchqueueserial");
    EXPECT_FALSE(overlapped);
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(i * 10);
    EXPECT_EQ(order, expected);
}

TEST(VisionThreadPool, StopDrainsEveryItemAndIsIdempotent) {
    ThreadPool pool(2);
    std::atomic<int> done{0};
    std::vector<std::future<void>> futures;
    for (int i = 0; i < 8; ++i)
        futures.push_back(pool.enqueue([&](int) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++done;
        }));
    auto label = pool.enqueue([](int) { return Platform::Dispatch::currentQueueLabel(); });
    // Eight items of 5 ms on two workers need about 20 ms, so some are normally still queued here.
    // A count of 8 afterwards means that stop ran them and did not drop them.
    pool.stop();
    EXPECT_EQ(done.load(), 8);
    // A zero wait only polls, so it fails if stop returned before a result was stored.
    for (auto& future : futures)
        EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // The queue label follows the thread count: a pool of two reports the concurrent name, a pool
    // of one the serial name.
    EXPECT_EQ(label.get(), "com.velmo.oedispatchqueueconcurrent");
    pool.stop();  // and once more in the destructor
    EXPECT_THROW(pool.enqueue([](int) {}), std::logic_error);
}

TEST(VisionThreadPool, ExceptionsArriveThroughTheFuture) {
    ThreadPool pool(1);
    auto failing = pool.enqueue([](int) -> int { throw std::runtime_error("work failed"); });
    // The worker number comes before the arguments given to enqueue, so the body receives (worker,
    // 2, 3). Its result also shows that the only worker outlives the exception thrown before it.
    auto next = pool.enqueue([](int, int a, int b) { return a + b; }, 2, 3);
    try {
        failing.get();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "work failed");
    }
    EXPECT_EQ(next.get(), 5);
}

TEST(VisionThreadPool, RefusesFewerThanOneThread) {
    EXPECT_THROW(ThreadPool(0), std::invalid_argument);
    EXPECT_THROW(ThreadPool(-3), std::invalid_argument);
}

TEST(ThreadPoolRetirement, ReturnsWhileTheWorkerIsStillBusy) {
    // Were retiring to wait for the blocked item, this test would never end.
    auto gate = std::make_shared<std::promise<void>>();
    // Shared ownership is needed because the item may still be running when this test has returned
    // and its locals are gone.
    auto opened = std::make_shared<std::shared_future<void>>(gate->get_future().share());
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto pool = std::make_unique<ThreadPool>(1);
    pool->enqueue([opened, finished](int) {
        opened->wait();
        finished->store(true);
    });
    ThreadPool::retire(std::move(pool));
    EXPECT_FALSE(finished->load());
    // Lets the retired pool finish. A worker left blocked would hold up the end of the process,
    // which waits for running items.
    gate->set_value();
    ThreadPool::retire(nullptr);  // nothing to retire
}

// New threads ask for a stack no address space holds, so none can start.
class NoNewThreads {
public:
    NoNewThreads() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t{1} << 60);
        // The default applies to the whole process, so threads that other code starts with default
        // attributes fail too until the destructor restores the saved ones.
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    // A copy would restore and destroy the same saved attributes a second time.
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

private:
    pthread_attr_t saved_{};
};

TEST(ThreadPoolRetirement, WithoutAThreadToStartStopsThePoolOnTheCaller) {
    auto started = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto pool = std::make_unique<ThreadPool>(1);
    pool->enqueue([started, finished](int) {
        started->set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished->store(true);
    });
    started->get_future().wait();  // the worker exists before threads run out
    {
        NoNewThreads none;
        // Proves that the shortage is real before retire is tested under it. The join matters only
        // if a thread does start: destroying it unjoined would terminate the process.
        EXPECT_THROW(std::thread([] {}).join(), std::system_error);
        ThreadPool::retire(std::move(pool));
    }
    // With no thread to do the waiting, retire waited on this one, so the item's 20 ms are over by
    // now.
    EXPECT_TRUE(finished->load());
}

TEST(VisionReusableTask, RunsAgainOffTheCallerWithItsPayloadAndCollectsResultsAndErrors) {
    ThreadPool pool(1);
    struct Payload {
        int value = 0;
        std::string queue;
    };
    auto task = std::make_shared<OE::ReusableTask<int, Payload>>([](Payload& payload) {
        payload.queue = Platform::Dispatch::currentQueueLabel();
        if (payload.value < 0)
            throw std::runtime_error("negative");
        return payload.value * 2;
    });
    EXPECT_FALSE(task->pending());
    EXPECT_THROW(task->collect(), std::logic_error);
    for (int value : {3, 4}) {
        // The payload is written only while no run is pending; the worker uses the same object
        // during a run.
        task->payload().value = value;
        task->launch(pool);
        EXPECT_TRUE(task->pending());
        // One run at a time.
        EXPECT_THROW(task->launch(pool), std::logic_error);
        // wait leaves the result in the task. collect then takes it, 6 for value 3 and 8 for value
        // 4, which frees the task for the next launch.
        task->wait();
        EXPECT_TRUE(task->ready());
        EXPECT_EQ(task->collect(), value * 2);
        EXPECT_FALSE(task->pending());
        EXPECT_EQ(task->payload().queue, "com.velmo.oedispatchqueueserial");
    }
    // The body's error comes out of collect, and the task launches again after it.
    task->payload().value = -1;
    task->launch(pool);
    // No wait comes first, so collect itself has to see the run through before it can rethrow the
    // error.
    EXPECT_THROW(task->collect(), std::runtime_error);
    task->payload().value = 5;
    // Runs the body on the calling thread without a pool; the result is collected as usual, 5 * 2
    // = 10.
    task->runHere();
    EXPECT_TRUE(task->ready());
    EXPECT_EQ(task->payload().queue, "");
    EXPECT_EQ(task->collect(), 10);
}

TEST(VisionReusableTask, StopWaitsForAPostedRunAndAStoppedPoolRefusesALaunch) {
    auto pool = std::make_unique<ThreadPool>(1);
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    std::atomic<bool> finished{false};
    // The body refers to locals, which works because stop waits for the run before they are
    // destroyed.
    auto task = std::make_shared<OE::ReusableTask<bool, int>>([&](int&) {
        opened.wait();
        finished = true;
        return true;
    });
    task->launch(*pool);
    // The gate must be opened from another thread, since this one is about to block in stop;
    // opening it after stop would leave both waiting for each other.
    std::thread opener([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate->set_value();
    });
    pool->stop();
    EXPECT_TRUE(finished.load());
    opener.join();
    EXPECT_TRUE(task->collect());
    EXPECT_THROW(task->launch(*pool), std::logic_error);
    // A refused launch must not leave the task pending, as no run would ever complete it.
    EXPECT_FALSE(task->pending());
}

TEST(ThreadPoolExit, TheProcessExitsOnlyOnceItsRunningItemsFinished) {
    // An item whose owner is gone (the pool never stopped) still calls into
    // libraries; the exit waits for it before they are torn down.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* pool = new ThreadPool(1);
            std::promise<void> started;
            std::future<void> running = started.get_future();
            pool->enqueue([&started](int) {
                // std::exit does not unwind the stack, so the promise in the waiting frame still
                // exists while this item runs.
                started.set_value();
                // Long enough for the main thread to reach std::exit first, so that the text
                // appears only if the exit waits for the item.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                std::fputs("the item finished\n", stderr);
            });
            running.wait();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "the item finished");
}

}  // namespace
