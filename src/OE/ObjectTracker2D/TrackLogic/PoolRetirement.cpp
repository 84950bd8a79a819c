/*
 * Takes over a thread pool and stops and deletes it on a separate thread, so the caller need not
 * wait for running jobs. These threads are kept in one function-local static, whose destructor
 * joins them at exit.
 */
#include "src/OE/ObjectTracker2D/TrackLogic/PoolRetirement.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Debug/ThreadPool.h"

namespace OE::ObjectTracker2D {

namespace {

// Retirement threads, joined at exit so that none outlives the process's statics.
class RetirementThreads {
public:
    ~RetirementThreads() { joinAll(); }

    void add(std::thread thread) {
        std::lock_guard guard(mutex_);
        threads_.push_back(std::move(thread));
    }

private:
    void joinAll() {
        std::vector<std::thread> threads;
        {
            std::lock_guard guard(mutex_);
            // Swapped out under the lock and joined without it, so a slow join does not hold up
            // add.
            threads.swap(threads_);
        }
        for (std::thread& thread : threads)
            if (thread.joinable())
                thread.join();
    }

    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

RetirementThreads& retirementThreads() {
    static RetirementThreads threads;
    return threads;
}

}  // namespace

void RetirePool(std::unique_ptr<PlatformSpecific::iOS::ThreadPool> pool) {
    if (!pool)
        return;
    RetirementThreads& threads = retirementThreads();
    auto* raw = pool.release();
    try {
        threads.add(std::thread([raw] {
            raw->stop();
            delete raw;
        }));
    } catch (const std::system_error& error) {
        // When the thread could not be started its body never ran, so the pool is still owned here
        // and the caller has to wait for the stop.
        OE_LOG(LogLevel::WARNING, "[RetirePool] no thread (%s); stopping the pool here", error.what());
        raw->stop();
        delete raw;
    }
}

}  // namespace OE::ObjectTracker2D
