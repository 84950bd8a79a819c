#pragma once
// The worker pool: its own workers (up to a limit), a first-in-first-out task
// queue, a steady-clock heap of delayed tasks, retirement of idle workers,
// and synchronous tasks that may run on the caller while the pool is idle.
// `ThreadImpl` starts a worker loop; ThreadImplGCD runs each worker on a
// private serial dispatch queue.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Src/Common/Base/RingQueue.h"
#include "Src/Common/Threading/ThreadPool.h"

namespace BV::Threading {

struct ThreadImplGCD {
    static void start(const std::string& label, ThreadPriority priority, Task loop);
};

template <class ThreadImpl>
class ThreadPoolCommon final : public ThreadPool {
public:
    ThreadPoolCommon(int workerLimit, std::string label, Config config, ThreadPriority priority,
                     WorkerExitHook onWorkerExit);

    const std::string& label() const noexcept { return label_; }
    // Counts for tests and diagnostics.
    int liveWorkers();
    int idleWorkers();

protected:
    ~ThreadPoolCommon() override;
    void runAsyncImpl(Task task) override;
    void runAsyncAfterImpl(double seconds, Task task) override;
    void runSyncImpl(Task task) override;
    void runAsyncBatchImpl(std::vector<Task> tasks) override;
    void deleteImpl() override;

private:
    struct Delayed {
        std::int64_t due;     // steady-clock nanoseconds
        std::uint64_t order;  // equal due times run in submission order
        Task task;
    };

    void runWorkerIfNeeded();  // pool lock held
    // A worker's wait on the condition, marked as waiting for work of its own.
    template <class Wait>
    static auto sleep(Wait&& wait);
    void workerLoop();
    void pushDelayed(Delayed entry);  // pool lock held
    Task popDelayed();                // pool lock held

    RingQueue<Task> queue_;      // allocation-free once warm
    std::vector<Delayed> heap_;  // binary min-heap on (due, order)
    std::uint64_t nextOrder_ = 0;
    std::mutex mutex_;
    std::condition_variable work_;
    std::mutex syncMutex_;
    std::condition_variable syncDone_;
    std::atomic<bool> stop_{false};
    const int workerLimit_;
    int live_ = 0;
    int idle_ = 0;  // workers without a task
    bool inlineSync_ = false;
    bool timerClaimed_ = false;
    const Config config_;
    const ThreadPriority priority_;
    WorkerExitHook onWorkerExit_;
    const std::string label_;
};

extern template class ThreadPoolCommon<ThreadImplGCD>;

}  // namespace BV::Threading
