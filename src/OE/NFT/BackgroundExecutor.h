#pragma once
// Runs the feature tracking's background jobs. Synchronous (no callback
// queue): a job runs at once on the caller's thread and its exception leaves
// RunInBackground. Asynchronous: jobs run one at a time, in submission
// order, on a one-thread pool made on first use; a job's exception is lost
// with its discarded future. Jobs hand results back by appending to the
// callback queue under its mutex; the owner runs them with
// RunQueuedCallbacks on its own thread.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace OE::PlatformSpecific::iOS {
class ThreadPool;
}

namespace OE {

class BackgroundExecutor {
public:
    struct CallbackQueue {
        std::mutex mutex;
        std::deque<std::function<void()>> callbacks;
    };

    explicit BackgroundExecutor(bool asynchronous);
    // Waits for the submitted jobs; callbacks still queued are dropped.
    ~BackgroundExecutor();
    BackgroundExecutor(const BackgroundExecutor&) = delete;
    BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

    void RunInBackground(std::function<void()> job);

    // Takes callbacks from the front one at a time under the mutex and runs
    // each outside it, until the queue is empty. Returns how many ran.
    int RunQueuedCallbacks();

    // Waits until every job submitted so far has run (tests and tools).
    void WaitForJobs();

    std::unique_ptr<CallbackQueue> callbackQueue;
    std::unique_ptr<PlatformSpecific::iOS::ThreadPool> pool;
};

}  // namespace OE
