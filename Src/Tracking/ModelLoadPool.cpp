/*
 * Guards one process-wide slot for a replacement pool with a mutex; a lookup returns a shared
 * reference to its content, or the shared worker pool while it is empty.
 */
#include "Src/Tracking/ModelLoadPool.h"

#include "Src/Common/Threading/ThreadPool.h"

#include <mutex>
#include <utility>

namespace BV::Tracking {

namespace {

// Built on first call, so it exists even for callers running during static initialisation.
std::mutex& poolMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Threading::ThreadPool>& installedPool() {
    static std::shared_ptr<Threading::ThreadPool> pool;
    return pool;
}

}  // namespace

void installModelLoadPool(std::shared_ptr<Threading::ThreadPool> pool) {
    std::lock_guard lock(poolMutex());
    installedPool() = std::move(pool);
}

std::shared_ptr<Threading::ThreadPool> modelLoadPool() {
    std::lock_guard lock(poolMutex());
    if (installedPool())
        return installedPool();
    return Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default);
}

}  // namespace BV::Tracking
