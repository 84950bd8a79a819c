// Per-task cost of handing small tasks to the engine's pools, against a bare
// std::thread: one thread started per task, and one thread fed through a
// mutex-and-condition-variable queue. The four-worker pool runs alternately
// with that hand-off in one benchmark and reports the ratio of the medians.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Src/Common/Threading/ThreadPool.h"
#include "bench/support/PairedRatio.h"

namespace {

// Times rounds of 256 tiny tasks. A round arms a Countdown, submits tasks that each signal it
// once, and blocks until the count is zero, so a round's time covers submission, wake-ups and
// execution. The one Countdown is reused from round to round, which needs the reset before the
// first submission and the wait before the next reset. Pools and consumer threads are built
// outside the timed rounds; only the thread-per-task row starts threads inside them.
constexpr int TASKS_PER_ROUND = 256;

// Waits until `count` tasks have signalled.
class Countdown {
public:
    // A plain store, not an add: signals still owed from an earlier round would be counted against
    // the new one.
    void reset(int count) { remaining_.store(count); }
    void signal() {
        // fetch_sub returns the value before the subtraction, so of 256 signals only the one that
        // sees 1 takes the mutex and notifies.
        if (remaining_.fetch_sub(1) == 1) {
            // The waiter tests its predicate under this mutex. Without the lock the notification
            // could fall between that test and the sleep, and the waiter would never wake.
            std::lock_guard lock(mutex_);
            cv_.notify_all();
        }
    }
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return remaining_.load() == 0; });
    }

private:
    std::atomic<int> remaining_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
};

void runRounds(benchmark::State& state, BV::Threading::ThreadPool& pool) {
    Countdown done;
    for (auto _ : state) {
        done.reset(TASKS_PER_ROUND);
        for (int i = 0; i < TASKS_PER_ROUND; ++i)
            pool.runAsync([&done] { done.signal(); });
        done.wait();
    }
    // Counts tasks, not rounds, so the reported rate is per task.
    state.SetItemsProcessed(state.iterations() * TASKS_PER_ROUND);
}

void BM_WorkerPoolOneWorker(benchmark::State& state) {
    auto pool = BV::Threading::ThreadPool::createThreadPool(1, "Bench", BV::Threading::ThreadPriority::Default, {});
    runRounds(state, *pool);
}
// The work runs on other threads, so wall time is used; the calling thread's CPU time would miss
// it.
BENCHMARK(BM_WorkerPoolOneWorker)->UseRealTime();

// One consumer thread fed through a mutex-and-condition-variable queue.
class HandOff {
public:
    HandOff()
        : consumer_([this] {
              std::unique_lock lock(mutex_);
              for (;;) {
                  ready_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
                  // Stop alone does not end the loop: with three tasks queued at shutdown, all
                  // three run before the empty queue lets the thread return.
                  if (tasks_.empty())
                      return;
                  auto task = std::move(tasks_.front());
                  tasks_.pop_front();
                  // The task runs unlocked so that the producer can queue more meanwhile.
                  lock.unlock();
                  task();
                  lock.lock();
              }
          }) {}
    ~HandOff() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        ready_.notify_one();
        consumer_.join();
    }
    void run(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    // Declared last because members are initialised in declaration order: the thread starts in the
    // constructor and uses the mutex, queue and flag at once.
    std::thread consumer_;
};

void BM_WorkerPoolFourWorkers(benchmark::State& state) {
    auto pool = BV::Threading::ThreadPool::createThreadPool(4, "Bench4", BV::Threading::ThreadPriority::Default, {});
    HandOff handOff;
    Countdown done;
    // Both sides can share one Countdown because each waits for its own 256 tasks before
    // returning.
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                done.reset(TASKS_PER_ROUND);
                for (int i = 0; i < TASKS_PER_ROUND; ++i)
                    pool->runAsync([&done] { done.signal(); });
                done.wait();
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                done.reset(TASKS_PER_ROUND);
                for (int i = 0; i < TASKS_PER_ROUND; ++i)
                    handOff.run([&done] { done.signal(); });
                done.wait();
            });
        },
        TASKS_PER_ROUND);
}
BENCHMARK(BM_WorkerPoolFourWorkers)->UseManualTime();

void BM_SerialQueuePool(benchmark::State& state) {
    auto pool = BV::Threading::ThreadPool::createThreadPool(1, "BenchQueue", BV::Threading::ThreadPriority::Default,
                                                            {true, true, 1.0});
    runRounds(state, *pool);
}
BENCHMARK(BM_SerialQueuePool)->UseRealTime();

void BM_SharedPool(benchmark::State& state) {
    runRounds(state, *BV::Threading::ThreadPool::sharedWorkerPool(BV::Threading::ThreadPriority::Default));
}
BENCHMARK(BM_SharedPool)->UseRealTime();

void BM_StdThreadPerTask(benchmark::State& state) {
    Countdown done;
    for (auto _ : state) {
        done.reset(TASKS_PER_ROUND);
        for (int i = 0; i < TASKS_PER_ROUND; ++i)
            std::thread([&done] { done.signal(); }).detach();
        done.wait();
    }
    state.SetItemsProcessed(state.iterations() * TASKS_PER_ROUND);
}
BENCHMARK(BM_StdThreadPerTask)->UseRealTime();

void BM_StdThreadHandOff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool stop = false;
    // Captures the locals above by reference, so the join below has to come before they go out of
    // scope.
    std::thread consumer([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            ready.wait(lock, [&] { return stop || !tasks.empty(); });
            if (tasks.empty())
                return;
            auto task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    });
    Countdown done;
    for (auto _ : state) {
        done.reset(TASKS_PER_ROUND);
        for (int i = 0; i < TASKS_PER_ROUND; ++i) {
            {
                std::lock_guard lock(mutex);
                tasks.emplace_back([&done] { done.signal(); });
            }
            ready.notify_one();
        }
        done.wait();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    ready.notify_one();
    consumer.join();
    state.SetItemsProcessed(state.iterations() * TASKS_PER_ROUND);
}
BENCHMARK(BM_StdThreadHandOff)->UseRealTime();

}  // namespace
