#pragma once
// The engine's worker pools. createThreadPool picks a plain dispatch queue or
// a worker pool with its own workers (see ThreadPoolCommon.h);
// sharedWorkerPool hands out one process-wide pool per priority.
//
// Tasks of runAsync / runAsyncAfter / runAsyncBatch must not throw: an
// exception that escapes one is caught and logged at error level, and the
// pool goes on. runSync rethrows on the caller; runAsyncFuture hands the
// exception to its future.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Src/Common/Threading/ThreadPoolTask.h"
#include "Src/Common/Threading/ThreadPriority.h"

namespace BV::Threading {

// A worker's idle timeout with this value never expires.
inline constexpr double NEVER_RETIRE = 1e9;

class ThreadPool {
public:
    struct Config {
        bool syncOnCaller = false;          // runSync may run on the caller while the pool is idle
        bool systemQueueAllowed = false;    // the pool may be a plain dispatch queue
        double idleTimeout = NEVER_RETIRE;  // seconds an idle worker waits before it retires
    };

    // Nothing in this system sets it; while true every pool gets the default priority.
    static inline std::atomic<bool> isForcingDefaultPriority{false};

    // The label is "com.brvn." followed by `name`.
    static std::shared_ptr<ThreadPool> createThreadPool(int threadCount, const std::string& name,
                                                        ThreadPriority priority, Config config,
                                                        WorkerExitHook onWorkerExit = {});
    static const std::shared_ptr<ThreadPool>& sharedWorkerPool(ThreadPriority priority);
    // The deleter of every pool's shared pointer.
    static void deleter(ThreadPool* pool);

    void runAsync(Task task) { runAsyncImpl(std::move(task)); }
    void runAsyncAfter(double seconds, Task task) { runAsyncAfterImpl(seconds, std::move(task)); }
    void runSync(Task task) { runSyncImpl(std::move(task)); }
    void runAsyncBatch(std::vector<Task> tasks) { runAsyncBatchImpl(std::move(tasks)); }

    template <class F, class... Args>
    auto runAsyncFuture(F&& function, Args&&... args)
        -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>> {
        using Result = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
        std::packaged_task<Result()> task(
            [function = std::forward<F>(function), arguments = std::make_tuple(std::forward<Args>(args)...)]() mutable {
                return std::apply(std::move(function), std::move(arguments));
            });
        auto future = task.get_future();
        runAsync([task = std::move(task)]() mutable { task(); });
        return future;
    }

protected:
    ThreadPool() = default;

    virtual void runAsyncImpl(Task task) = 0;
    virtual void runAsyncAfterImpl(double seconds, Task task) = 0;
    virtual void runSyncImpl(Task task) = 0;
    virtual void runAsyncBatchImpl(std::vector<Task> tasks) = 0;
    virtual void deleteImpl() = 0;
    // Declared after the operations: the destructor takes the last slots.
    virtual ~ThreadPool();

public:
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
};

namespace Detail {
// Logs an exception that escaped an asynchronous task of the pool `label`.
void logEscapedException(const std::string& label, const std::exception_ptr& exception) noexcept;
}  // namespace Detail

}  // namespace BV::Threading
