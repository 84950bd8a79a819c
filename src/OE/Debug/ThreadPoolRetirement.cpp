/*
 * Stops and destroys a pool on a thread of its own, since stopping waits for the submitted work
 * and the owner should not. The thread then goes to a process-wide list together with a flag that
 * it raises when done. Later additions join the threads whose flag is up, and the list's
 * destructor joins the rest at exit.
 */
#include "src/OE/Debug/ThreadPool.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "src/OE/Debug/LogDebugProfile.h"

namespace OE::PlatformSpecific::iOS {

namespace {

// Retirement threads, joined at exit so that none outlives the process's
// statics; finished ones are joined whenever another is added.
class RetirementThreads {
public:
    struct Retiring {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    ~RetirementThreads() {
        std::vector<Retiring> threads;
        {
            // The list is emptied under the lock but joined outside it, so the lock is not held
            // through a long wait.
            std::lock_guard guard(mutex_);
            threads.swap(threads_);
        }
        for (Retiring& retiring : threads)
            retiring.thread.join();
    }

    void add(Retiring retiring) {
        std::vector<Retiring> finished;
        {
            std::lock_guard guard(mutex_);
            for (auto it = threads_.begin(); it != threads_.end();) {
                // The flag is the thread's last step, so joining a thread picked here hardly
                // waits.
                if (it->done->load()) {
                    finished.push_back(std::move(*it));
                    it = threads_.erase(it);
                } else {
                    ++it;
                }
            }
            threads_.push_back(std::move(retiring));
        }
        for (Retiring& done : finished)
            done.thread.join();
    }

private:
    std::mutex mutex_;
    std::vector<Retiring> threads_;
};

RetirementThreads& retirementThreads() {
    static RetirementThreads threads;
    return threads;
}

}  // namespace

void ThreadPool::retire(std::unique_ptr<ThreadPool> pool) {
    if (!pool)
        return;
    RetirementThreads& threads = retirementThreads();
    // Held as a raw pointer so that the catch block can still stop and delete the pool when the
    // thread fails to start; an owner moved into the lambda would be lost with it.
    auto* raw = pool.release();
    // Shared by the thread and its list entry, so neither depends on the other's lifetime.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    try {
        thread = std::thread([raw, done] {
            raw->stop();
            delete raw;
            done->store(true);
        });
    } catch (const std::system_error& error) {
        OE_LOG(LogLevel::WARNING, "[ThreadPool] no thread (%s); stopping the pool here", error.what());
        raw->stop();
        delete raw;
        return;
    }
    threads.add({std::move(thread), std::move(done)});
}

}  // namespace OE::PlatformSpecific::iOS
