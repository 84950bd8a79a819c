#include "src/OE/Image/BlockingParallelFor.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <opencv2/core/utility.hpp>
#include <string>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace OE {
namespace {

// The pool's index of the thread running a task (0: a caller), and whether it
// runs one now (a nested loop then runs inline).
thread_local int threadIndex = 0;
thread_local bool inTask = false;

}  // namespace

BlockingParallelFor::BlockingParallelFor(int threads) { start(threads); }

BlockingParallelFor::~BlockingParallelFor() { stop(); }

void BlockingParallelFor::start(int threads) {
    threads_ = std::max(1, threads);
    stopping_ = false;
    workers_.reserve(size_t(threads_ - 1));
    for (int i = 1; i < threads_; ++i)
        workers_.emplace_back([this, i] { work(i); });
}

void BlockingParallelFor::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
    workers_.clear();
}

int BlockingParallelFor::setNumThreads(int threads) {
    const std::lock_guard loop(loopMutex_);
    stop();
    start(threads);
    return threads_;
}

int BlockingParallelFor::getNumThreads() const {
    const std::lock_guard lock(mutex_);
    return threads_;
}

int BlockingParallelFor::getThreadNum() const { return threadIndex; }

void BlockingParallelFor::runTasks(std::unique_lock<std::mutex>& lock) {
    // The loop stays as it is until this thread leaves it (`joined_`), so its
    // body and counts are read once here.
    ++joined_;
    const auto body = body_;
    void* const data = data_;
    const int tasks = tasks_;
    const int chunk = chunk_;
    lock.unlock();
    std::exception_ptr error;
    int done = 0;
    const bool nested = inTask;
    inTask = true;
    while (true) {
        const int first = nextTask_.fetch_add(chunk, std::memory_order_relaxed);
        if (first >= tasks)
            break;
        const int end = std::min(tasks, first + chunk);
        try {
            body(first, end, data);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
        done += end - first;
    }
    inTask = nested;
    lock.lock();
    if (error && !error_)
        error_ = error;
    unfinished_ -= done;
    if (--joined_ == 0 && unfinished_ == 0)
        done_.notify_all();
}

void BlockingParallelFor::parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) {
    if (tasks <= 0)
        return;
    std::unique_lock loop(loopMutex_, std::defer_lock);
    if (tasks == 1 || inTask || workers_.empty() || !loop.try_lock()) {
        body(0, tasks, data);
        return;
    }
    std::unique_lock lock(mutex_);
    tasks_ = tasks;
    // OpenCV often asks for one task a row: a few chunks a thread keep the
    // threads even without a claim per row.
    chunk_ = std::max(1, tasks / (threads_ * CHUNKS_PER_THREAD));
    nextTask_.store(0, std::memory_order_relaxed);
    unfinished_ = tasks;
    body_ = body;
    data_ = data;
    error_ = nullptr;
    ++loop_;
    // Only as many helpers as there are chunks beside the caller's first: a loop of a few
    // stripes wakes a few threads, not the whole pool (each wake is a context switch,
    // dearest when other programs hold the processors). A helper not woken joins anyway
    // if it comes back to wait while chunks are left.
    const int chunks = (tasks + chunk_ - 1) / chunk_;
    const int helpers = std::min(static_cast<int>(workers_.size()), chunks - 1);
    lock.unlock();
    if (helpers == static_cast<int>(workers_.size()))
        wake_.notify_all();
    else
        for (int i = 0; i < helpers; ++i)
            wake_.notify_one();
    lock.lock();
    runTasks(lock);
    done_.wait(lock, [this] { return unfinished_ == 0 && joined_ == 0; });
    tasks_ = 0;
    body_ = nullptr;
    data_ = nullptr;
    const std::exception_ptr error = std::exchange(error_, nullptr);
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}

void BlockingParallelFor::work(int index) {
    threadIndex = index;
#if defined(__linux__)
    // Named, so a profile tells the loops' time from their callers'.
    pthread_setname_np(pthread_self(), ("cv-loop-" + std::to_string(index)).c_str());
#endif
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock,
                   [&] { return stopping_ || (loop_ != seen && nextTask_.load(std::memory_order_relaxed) < tasks_); });
        if (stopping_)
            return;
        seen = loop_;
        runTasks(lock);
    }
}

void useBlockingParallelFor() {
    cv::parallel::setParallelForBackend(std::make_shared<BlockingParallelFor>(cv::getNumThreads()), false);
}

}  // namespace OE
