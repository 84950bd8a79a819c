#include "src/OE/NFT/BackgroundExecutor.h"

#include <utility>

#include "src/OE/Debug/ThreadPool.h"

namespace OE {

BackgroundExecutor::BackgroundExecutor(bool asynchronous) {
    if (asynchronous)
        callbackQueue = std::make_unique<CallbackQueue>();
}

BackgroundExecutor::~BackgroundExecutor() {
    if (pool)
        pool->stop();
}

void BackgroundExecutor::RunInBackground(std::function<void()> job) {
    if (!callbackQueue) {
        job();
        return;
    }
    if (!pool)
        pool = std::make_unique<PlatformSpecific::iOS::ThreadPool>(1);
    pool->enqueue([job = std::move(job)](int) { job(); });
}

int BackgroundExecutor::RunQueuedCallbacks() {
    if (!callbackQueue)
        return 0;
    int ran = 0;
    for (;;) {
        std::function<void()> callback;
        {
            std::lock_guard guard(callbackQueue->mutex);
            if (callbackQueue->callbacks.empty())
                return ran;
            callback = std::move(callbackQueue->callbacks.front());
            callbackQueue->callbacks.pop_front();
        }
        callback();
        ++ran;
    }
}

void BackgroundExecutor::WaitForJobs() {
    if (pool)
        pool->enqueue([](int) {}).wait();
}

}  // namespace OE
