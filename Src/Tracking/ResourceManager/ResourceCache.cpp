/*
 * Keeps answers in two maps guarded by mutex_: futures still pending, and paths already resolved.
 * getPath moves a ready answer from the first to the second, or drops it if it holds an error. An
 * empty path can mean an unknown name, an unfinished wait or an empty answer.
 */
#include "Src/Tracking/ResourceManager/internal/DeviceDependentResourceManagerImpl.h"

#include <chrono>

namespace BV::Tracking {

namespace {
// The zero timeout only polls. A future that holds an error counts as ready too.
bool isReady(const std::shared_future<std::string>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}
// Bounds how late a waiting thread notices that keepWaiting turned false.
constexpr auto WAIT_SLICE = std::chrono::milliseconds(50);
}  // namespace

using ResourceCache = DeviceDependentResourceManager::Impl::ResourceCache;
using LoadStatus = DeviceDependentResourceManager::Impl::LoadStatus;

ResourceCache::ResourceCache() {
    resolvedPaths_.max_load_factor(1.0f);
    pendingPaths_.max_load_factor(1.0f);
}

LoadStatus ResourceCache::getStatus(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (resolvedPaths_.contains(name))
        return LoadStatus::Loaded;
    auto pending = pendingPaths_.find(name);
    // Loaded promises an answer, not a usable path: it may be empty, or an error that getPath will
    // throw.
    if (pending != pendingPaths_.end())
        return isReady(pending->second) ? LoadStatus::Loaded : LoadStatus::Loading;
    return LoadStatus::NotLoaded;
}

// Called with the lock held on a ready future: the entry moves to the
// resolved paths, or, holding an error, is dropped before the error leaves.
std::string ResourceCache::takeReady(const std::string& name, const std::shared_future<std::string>& future) {
    std::string path;
    try {
        path = future.get();
    } catch (...) {
        pendingPaths_.erase(name);
        throw;
    }
    pendingPaths_.erase(name);
    return resolvedPaths_.try_emplace(name, std::move(path)).first->second;
}

std::string ResourceCache::getPath(const std::string& name, bool wait, const std::atomic<bool>* keepWaiting) {
    std::shared_future<std::string> future;
    {
        std::lock_guard lock(mutex_);
        if (auto resolved = resolvedPaths_.find(name); resolved != resolvedPaths_.end())
            return resolved->second;
        auto pending = pendingPaths_.find(name);
        if (pending == pendingPaths_.end())
            return emptyPath_;
        if (!wait) {
            if (!isReady(pending->second))
                return emptyPath_;
            // takeReady erases the map entry while using the future, so it needs this copy and not
            // a reference into the map.
            std::shared_future<std::string> ready = pending->second;
            return takeReady(name, ready);
        }
        // The wait runs on a copy with the lock released, so other names can be served and stored
        // meanwhile.
        future = pending->second;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(ResourceManagerLimits::ANSWER_WAIT_SECONDS);
    // Readiness is tested first, so an answer that is already there is returned even after
    // keepWaiting turned false.
    while (future.wait_for(WAIT_SLICE) != std::future_status::ready) {
        if ((keepWaiting && !keepWaiting->load()) || std::chrono::steady_clock::now() >= deadline)
            return emptyPath_;
    }
    std::lock_guard lock(mutex_);
    // Looked up afresh, as another thread may have moved, forgotten or replaced the entry during
    // the wait.
    auto pending = pendingPaths_.find(name);
    if (pending != pendingPaths_.end() && isReady(pending->second)) {
        std::shared_future<std::string> ready = pending->second;
        return takeReady(name, ready);
    }
    if (auto resolved = resolvedPaths_.find(name); resolved != resolvedPaths_.end())
        return resolved->second;
    // The entry is gone, but the copy still holds the answer. When two batches wait on one broken
    // promise, the first drops the entry and the second gets the error here.
    return future.get();
}

void ResourceCache::forget(const std::string& name) {
    std::lock_guard lock(mutex_);
    resolvedPaths_.erase(name);
    pendingPaths_.erase(name);
}

void ResourceCache::storePending(const std::string& name, std::shared_future<std::string> future) {
    {
        std::lock_guard lock(mutex_);
        // The first entry wins when two threads ask for the same name at once.
        if (!resolvedPaths_.contains(name) && !pendingPaths_.contains(name))
            pendingPaths_.emplace(name, std::move(future));
    }
    // Called for its effect: an answer that came during the request moves to the resolved paths.
    // The lock is released above because getPath takes it itself.
    getPath(name, false);
}

}  // namespace BV::Tracking
