/*
 * Keeps a fixed set of threads asleep between rounds and shares each round's jobs between them and
 * the caller. A run stores job pointers in per-worker slots, raises the round number and wakes the
 * workers; the last one to finish wakes the caller. One mutex guards the slots, failures and
 * counters, but is not held while a job runs. Runs must not overlap, since they share those slots.
 */
#include "platform/coreimage/BandWorkers.h"

#include <algorithm>

namespace Platform::CoreImage {

BandWorkers::BandWorkers(std::size_t count) : jobs_(count, nullptr), failures_(count) {
    threads_.reserve(count);
    try {
        for (std::size_t i = 0; i < count; ++i)
            threads_.emplace_back(&BandWorkers::work, this, i);
    } catch (...) {
        // The destructor does not run for a half-built object: the started workers stop here.
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        throw;
    }
}

BandWorkers::~BandWorkers() {
    {
        // Set under the lock, so a worker between its check and its sleep can't miss the wake-up.
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void BandWorkers::work(std::size_t index) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // Comparing round numbers lets a late worker still see its round and ignores spurious
        // wake-ups.
        wake_.wait(guard, [&] { return stopping_ || round_ != seen; });
        if (stopping_)
            return;
        seen = round_;
        std::function<void()>* job = jobs_[index];
        if (!job)
            continue;
        guard.unlock();
        std::exception_ptr failure;
        try {
            (*job)();
        } catch (...) {
            failure = std::current_exception();
        }
        guard.lock();
        failures_[index] = failure;
        jobs_[index] = nullptr;
        if (--pending_ == 0)
            done_.notify_one();
    }
}

void BandWorkers::run(std::vector<std::function<void()>>& jobs) {
    if (jobs.empty())
        return;
    // The caller keeps at least one job: 4 workers and 3 jobs hand over 2, 2 workers and 6 jobs
    // leave it 4.
    const std::size_t handed = std::min(threads_.size(), jobs.size() - 1);
    if (handed > 0) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (std::size_t i = 0; i < handed; ++i) {
                jobs_[i] = &jobs[i];
                failures_[i] = nullptr;
            }
            pending_ = handed;
            ++round_;
        }
        wake_.notify_all();
    }
    std::exception_ptr failure;
    for (std::size_t i = handed; i < jobs.size(); ++i) {
        try {
            jobs[i]();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (handed > 0) {
        std::unique_lock<std::mutex> guard(lock_);
        // Waits even after a failure here, as workers still use pointers into the caller's vector.
        done_.wait(guard, [&] { return pending_ == 0; });
        // Going backwards leaves the lowest failed index, which also replaces the caller's own
        // failure because its jobs come later.
        for (std::size_t i = handed; i-- > 0;)
            if (failures_[i])
                failure = failures_[i];
        for (std::size_t i = 0; i < handed; ++i)
            failures_[i] = nullptr;
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace Platform::CoreImage
