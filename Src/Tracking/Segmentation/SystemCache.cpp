/*
 * Keeps one segmentation system per key and moves it from creation on the pool to use by the
 * caller. loadSystem posts the creation and then asks getSystem, which polls or waits on the
 * shared future and hands out either the system or an empty pointer. One mutex guards the maps,
 * and a wait for a creation happens with it unlocked. A failed creation leaves its model name
 * behind, which loadSystem checks before posting again. Removed entries are moved out under the
 * lock and handed to the pool for release after it.
 */
#include "Src/Tracking/Segmentation/SystemCache.h"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"

namespace BV::Tracking::Segmentation {

namespace {
// A system's teardown frees its network and its filters' buffers, milliseconds of work: the
// systems the cache lets go of (a lens switched away from, a size change) are let go of on the
// pool that made them, not on the thread that drops them (a frame's, or a lens switch's).
template <typename Systems, typename Pending>
void releaseOnPool(const std::shared_ptr<Threading::ThreadPool>& pool, Systems systems, Pending pending) {
    if (!pool || (systems.empty() && pending.empty()))
        return;  // nothing to release, or released here
    pool->runAsync([systems = std::move(systems), pending = std::move(pending)]() mutable {
        // Drops only the cache's references; a system that a caller still holds lives on until
        // that caller lets go.
        systems.clear();
        pending.clear();
    });
}
}  // namespace

SystemCache::SystemCache(std::shared_ptr<Threading::ThreadPool> pool) : pool_(std::move(pool)) {
    readySystems_.max_load_factor(1.0f);
    pendingSystems_.max_load_factor(1.0f);
}

SystemCache::~SystemCache() { releaseOnPool(pool_, std::move(readySystems_), std::move(pendingSystems_)); }

// get() rethrows what the creation threw; here that becomes an empty pointer, so getSystem handles
// a throw and a null result alike.
SystemCache::SystemPtr SystemCache::collect(const std::string& key, std::shared_future<SystemPtr> future) {
    try {
        return future.get();
    } catch (const std::exception& error) {
        BV_LOG_ERROR("[Segmentation] The system '%s' could not be created: %s\n", key.c_str(), error.what());
    } catch (...) {
        BV_LOG_ERROR("[Segmentation] The system '%s' could not be created\n", key.c_str());
    }
    return emptySystem;
}

SystemCache::SystemPtr SystemCache::getSystem(const std::string& key, bool wait) {
    std::unique_lock lock(mutex_);
    if (auto ready = readySystems_.find(key); ready != readySystems_.end())
        return ready->second;
    auto pending = pendingSystems_.find(key);
    if (pending == pendingSystems_.end())
        return emptySystem;
    // The copy keeps the result reachable if removeSystem or clear erases the entry while the
    // mutex is unlocked below.
    std::shared_future<SystemPtr> future = pending->second;
    // A zero timeout only polls, so a frame that finds the creation still running goes on without
    // a system.
    if (!wait && future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return emptySystem;
    if (wait) {
        // Not held while the creation runs; a synchronous key stays pending for its life.
        lock.unlock();
        future.wait();
        lock.lock();
    }
    SystemPtr system = collect(key, future);
    // Looked up again because the map may have changed during the wait, which can leave the old
    // iterator dangling.
    pending = pendingSystems_.find(key);
    if (!system) {
        // A thrown creation is reported once, not every frame.
        if (pending != pendingSystems_.end()) {
            failedSystems_[key] = requestedModels_[key];
            pendingSystems_.erase(pending);
        }
        return emptySystem;
    }
    // Only a polling call moves the key to the ready map. If the entry was removed meanwhile, the
    // caller still gets the system but the cache does not take it back.
    if (!wait && pending != pendingSystems_.end()) {
        pendingSystems_.erase(pending);
        readySystems_[key] = system;
    }
    return system;
}

SystemCache::SystemPtr SystemCache::loadSystem(const std::string& key, bool wait, const Body& body,
                                               const std::string& folder, const std::string& fileName,
                                               const SystemParameters& params) {
    {
        std::lock_guard lock(mutex_);
        const std::string model = folder + fileName;
        auto failed = failedSystems_.find(key);
        // With "m/a" recorded as failed, asking for "m/a" again returns empty at once, while "m/b"
        // erases the record and is posted.
        if (failed != failedSystems_.end() && failed->second == model)
            return emptySystem;
        if (failed != failedSystems_.end())
            failedSystems_.erase(failed);
        // A ready or pending key keeps its system even when the folder, file or parameters differ;
        // removeSystem must come first to change them.
        if (!readySystems_.contains(key) && !pendingSystems_.contains(key)) {
            requestedModels_[key] = model;
            pendingSystems_[key] = pool_->runAsyncFuture(body, key, folder, fileName, params).share();
        }
    }
    // Called after the scope above has released the mutex, since getSystem locks it again and it
    // is not recursive.
    return getSystem(key, wait);
}

void SystemCache::removeSystem(const std::string& key) {
    std::vector<SystemPtr> systems;
    std::vector<std::shared_future<SystemPtr>> pending;
    {
        std::lock_guard lock(mutex_);
        if (auto ready = readySystems_.find(key); ready != readySystems_.end()) {
            systems.push_back(std::move(ready->second));
            readySystems_.erase(ready);
        }
        if (auto creation = pendingSystems_.find(key); creation != pendingSystems_.end()) {
            pending.push_back(std::move(creation->second));
            pendingSystems_.erase(creation);
        }
        // Forgetting the failure lets the next loadSystem try the same model again.
        failedSystems_.erase(key);
    }
    releaseOnPool(pool_, std::move(systems), std::move(pending));
}

void SystemCache::clear() {
    std::unordered_map<std::string, SystemPtr> systems;
    std::unordered_map<std::string, std::shared_future<SystemPtr>> pending;
    {
        std::lock_guard lock(mutex_);
        // Swapping with empty maps keeps the locked part short and leaves the cache usable for new
        // loads.
        systems.swap(readySystems_);
        pending.swap(pendingSystems_);
        failedSystems_.clear();
    }
    releaseOnPool(pool_, std::move(systems), std::move(pending));
}

}  // namespace BV::Tracking::Segmentation
