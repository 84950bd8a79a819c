#include "Src/Common/Threading/ThreadPoolCommon.h"

#include "Src/Common/Log.h"
#include "Src/Common/Threading/internal/Seconds.h"

#include <algorithm>
#include <chrono>

namespace BV::Threading {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::int64_t toNanoseconds(double seconds) { return secondsToNanoseconds(seconds); }

Clock::time_point toTimePoint(std::int64_t ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }

// The pool whose task the calling thread runs, so that a nested runSync can tell.
thread_local const void* currentPool = nullptr;

struct CurrentPoolScope {
    const void* outer;
    explicit CurrentPoolScope(const void* pool) : outer(currentPool) { currentPool = pool; }
    ~CurrentPoolScope() { currentPool = outer; }
};

bool laterThan(const auto& a, const auto& b) { return a.due != b.due ? a.due > b.due : a.order > b.order; }

}  // namespace

void ThreadImplGCD::start(const std::string& label, ThreadPriority priority, Task loop) {
    // The queue lives while the loop runs on it and is released when it returns.
    Platform::Dispatch::createSerialQueue(label, qosOfPriority(priority))->async(std::move(loop));
}

template <class ThreadImpl>
ThreadPoolCommon<ThreadImpl>::ThreadPoolCommon(int workerLimit, std::string label, Config config,
                                               ThreadPriority priority, WorkerExitHook onWorkerExit)
    : workerLimit_(std::max(workerLimit, 1)),
      config_(config),
      priority_(priority),
      onWorkerExit_(std::move(onWorkerExit)),
      label_(std::move(label)) {
    // A pool without workers would never run anything (and runSync would hang).
    if (workerLimit < 1)
        BV_LOG_WARNING("%s: worker limit %d raised to 1\n", label_.c_str(), workerLimit);
    std::lock_guard lock(mutex_);
    runWorkerIfNeeded();
}

template <class ThreadImpl>
ThreadPoolCommon<ThreadImpl>::~ThreadPoolCommon() = default;

template <class ThreadImpl>
int ThreadPoolCommon<ThreadImpl>::liveWorkers() {
    std::lock_guard lock(mutex_);
    return live_;
}

template <class ThreadImpl>
int ThreadPoolCommon<ThreadImpl>::idleWorkers() {
    std::lock_guard lock(mutex_);
    return idle_;
}

template <class ThreadImpl>
void ThreadPoolCommon<ThreadImpl>::runWorkerIfNeeded() {
    if (idle_ > 0 || live_ >= workerLimit_)
        return;
    ++live_;
    ThreadImpl::start(label_, priority_, [this] { workerLoop(); });
}

template <class ThreadImpl>
template <class Wait>
auto ThreadPoolCommon<ThreadImpl>::sleep(Wait&& wait) {
    const Platform::Dispatch::ParkedScope parked;
    return wait();
}

template <class ThreadImpl>
void ThreadPoolCommon<ThreadImpl>::pushDelayed(Delayed entry) {
    heap_.push_back(std::move(entry));
    std::push_heap(heap_.begin(), heap_.end(), [](const Delayed& a, const Delayed& b) { return laterThan(a, b); });
}

template <class ThreadImpl>
Task ThreadPoolCommon<ThreadImpl>::popDelayed() {
    std::pop_heap(heap_.begin(), heap_.end(), [](const Delayed& a, const Delayed& b) { return laterThan(a, b); });
    Task task = std::move(heap_.back().task);
    heap_.pop_back();
    return task;
}

template <class ThreadImpl>
void ThreadPoolCommon<ThreadImpl>::runAsyncImpl(Task task) {
    {
        std::lock_guard lock(mutex_);
        runWorkerIfNeeded();
        queue_.push_back(std::move(task));
    }
    work_.notify_one();
}

template <class ThreadImpl>
void ThreadPoolCommon<ThreadImpl>::runAsyncAfterImpl(double seconds, Task task) {
    {
        std::lock_guard lock(mutex_);
        runWorkerIfNeeded();
        pushDelayed(Delayed{nowNanoseconds() + toNanoseconds(seconds), nextOrder_++, std::move(task)});
    }
    work_.notify_one();
}

template <class ThreadImpl>
void ThreadPoolCommon<ThreadImpl>::runAsyncBatchImpl(std::vector<Task> tasks) {
    std::size_t wakes = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto& task : tasks) {
            runWorkerIfNeeded();
            queue_.push_back(std::move(task));
        }
        wakes = std::min(tasks.size(), static_cast<std::size_t>(std::max(idle_, 0)));
    }
    for (std::size_t i = 0; i < wakes; ++i)
        work_.notify_one();
}

template <class ThreadImpl>
void ThreadPoolCommon<ThreadImpl>::runSyncImpl(Task task) {
    if (currentPool == this && workerLimit_ == 1) {
        // Called from our only worker: it would wait for itself, so run it here.
        task();
        return;
    }
    std::unique_lock lock(mutex_);
    if (config_.syncOnCaller && workerLimit_ == 1 && live_ == idle_ && !inlineSync_ && queue_.empty()) {
        inlineSync_ = true;
        lock.unlock();
        struct ClearInlineSync {
            ThreadPoolCommon& pool;
            ~ClearInlineSync() {
                std::lock_guard relock(pool.mutex_);
                pool.inlineSync_ = false;
                // Work submitted meanwhile woke the held-still worker only to
                // find it held: it must look again.
                if (!pool.queue_.empty() || !pool.heap_.empty())
                    pool.work_.notify_one();
            }
        } clear{*this};
        // The task runs as the pool's own, as on its worker: a runSync nested
        // in it must not queue behind the held-still worker.
        CurrentPoolScope scope(this);
        task();
        return;
    }

    // The task stays on this stack, which outlives its run; the queued entry
    // holds two pointers and so needs no storage of its own.
    struct Sync {
        Task task;
        bool done = false;
        std::exception_ptr error;
    } sync{std::move(task), false, nullptr};
    runWorkerIfNeeded();
    queue_.push_back([this, run = &sync] {
        {
            // Released here, on the worker, as a queued task is.
            Task task = std::move(run->task);
            try {
                task();
            } catch (...) {
                run->error = std::current_exception();
            }
        }
        std::lock_guard syncLock(syncMutex_);
        run->done = true;
        syncDone_.notify_all();
    });
    lock.unlock();
    work_.notify_one();

    std::unique_lock syncLock(syncMutex_);
    syncDone_.wait(syncLock, [&] { return sync.done; });
    syncLock.unlock();
    if (sync.error)
        std::rethrow_exception(sync.error);
}

template <class ThreadImpl>
void ThreadPoolCommon<ThreadImpl>::deleteImpl() {
    bool noWorkers = false;
    {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < live_; ++i)
            queue_.push_back([this] { stop_ = true; });
        noWorkers = live_ == 0;
        // Woken under the lock: once it is released the last worker may
        // already be destroying the pool.
        work_.notify_all();
    }
    if (noWorkers)
        delete this;
}

template <class ThreadImpl>
void ThreadPoolCommon<ThreadImpl>::workerLoop() {
    const std::int64_t idleTimeout = toNanoseconds(config_.idleTimeout);
    std::unique_lock lock(mutex_);
    while (!stop_) {
        ++idle_;
        const std::int64_t idleStart = nowNanoseconds();
        bool claim = false;
        for (;;) {
            while (inlineSync_)
                sleep([&] { work_.wait(lock); });
            std::int64_t waitDeadline = idleStart + idleTimeout;

            Task task;
            bool taken = false;
            if (!heap_.empty()) {
                if (heap_.front().due <= nowNanoseconds()) {
                    task = popDelayed();
                    taken = true;
                } else if (claim || !timerClaimed_) {
                    timerClaimed_ = claim = true;
                    waitDeadline = heap_.front().due;
                }
            }
            if (!taken && !queue_.empty()) {
                task = std::move(queue_.front());
                queue_.pop_front();
                taken = true;
            }
            if (taken) {
                const bool heldClaim = claim;
                if (heldClaim)
                    timerClaimed_ = false;
                --idle_;
                lock.unlock();
                if (heldClaim)
                    work_.notify_one();  // someone else watches the next due time
                try {
                    CurrentPoolScope scope(this);
                    task();
                } catch (...) {
                    Detail::logEscapedException(label_, std::current_exception());
                }
                task.reset();
                lock.lock();
                break;
            }

            if (sleep([&] { return work_.wait_until(lock, toTimePoint(waitDeadline)); }) == std::cv_status::no_timeout)
                continue;
            if (nowNanoseconds() < waitDeadline)
                continue;  // woken early after all
            if (heap_.empty() && queue_.empty()) {
                if (Platform::Dispatch::isExiting()) {
                    // Ending now would run the worker-exit hook while the process destroys
                    // its objects: the worker waits for work (or its pool's stop) instead.
                    sleep([&] { work_.wait(lock); });
                    continue;
                }
                if (claim)
                    timerClaimed_ = false;
                --idle_;
                --live_;
                if (onWorkerExit_)
                    onWorkerExit_();
                return;
            }
            if (!heap_.empty() && timerClaimed_ && !claim)
                sleep([&] { work_.wait(lock); });
        }
    }
    const bool last = --live_ == 0;
    lock.unlock();
    if (last)
        delete this;
}

template class ThreadPoolCommon<ThreadImplGCD>;

}  // namespace BV::Threading
