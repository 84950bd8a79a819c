#pragma once
// The resource manager's implementation: the delegate's answers by name, the
// delegate, and the callbacks waiting for the manager to become ready. It is
// always made as a shared object; work on the worker pool holds it only weakly.

#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace BV::Tracking {

class DeviceDependentResourceManager::Impl : public std::enable_shared_from_this<Impl> {
public:
    enum class LoadStatus : std::int32_t { Loading = 0, Loaded = 1, NotLoaded = 2 };

    // The answers of the remote-assets delegate by request name: resolved paths,
    // and futures of answers still pending. A name is in at most one of the two.
    // Waiting never holds the lock; a stored failure completes its entry (the
    // name is forgotten) so that the next request asks the delegate again.
    class ResourceCache {
    public:
        ResourceCache();

        LoadStatus getStatus(const std::string& name);
        // The path known for the name, or an empty one. Waiting blocks until the
        // answer arrives (or `keepWaiting` turns false, or the wait bound passes:
        // both give an empty path). An error stored in the answer is rethrown.
        std::string getPath(const std::string& name, bool wait, const std::atomic<bool>* keepWaiting = nullptr);
        void forget(const std::string& name);
        // Keeps the future unless the name is known; takes an answer already there at once.
        void storePending(const std::string& name, std::shared_future<std::string> future);

    private:
        std::string takeReady(const std::string& name, const std::shared_future<std::string>& future);

        std::unordered_map<std::string, std::string> resolvedPaths_;
        std::unordered_map<std::string, std::shared_future<std::string>> pendingPaths_;
        std::mutex mutex_;
        // What a lookup answers when no path is known.
        const std::string emptyPath_;
    };

    void setRemoteAssetsDelegate(const std::weak_ptr<RemoteAssetsDelegate>& delegate);
    void addOnReadyCallback(std::function<void()> callback);
    // Runs the waiting callbacks, each once, when a live delegate is set.
    void invokeReadyCallback();
    void getResources(Requests requests, SuccessCallback onSuccess, FailureCallback onFailure);
    std::optional<Resource> tryGetResource(const ResourceRequest& request);
    // Asks the delegate for a name the cache does not know; NotLoaded without a delegate.
    LoadStatus tryLoadResourceAndGetStatus(const ResourceRequest& request);
    // Passes the name to the live delegate and keeps the future of its answer.
    void fireResourceRequest(const ResourceRequest& request, const std::shared_ptr<RemoteAssetsDelegate>& delegate);
    // Waits for the batch's answers and calls exactly one non-empty callback, none once
    // the manager has gone.
    void resolveRequests(const Requests& requests, const SuccessCallback& onSuccess, const FailureCallback& onFailure);

    // Batches already waiting finish without calling back.
    void shutDown() { alive_ = false; }

private:
    ResourceCache cache_;
    std::weak_ptr<RemoteAssetsDelegate> remoteAssetsDelegate_;
    std::vector<std::function<void()>> onReady_;
    std::atomic<bool> alive_{true};
};

}  // namespace BV::Tracking
