/*
 * Turns resource names into local paths by asking a weakly held delegate and keeping the answers
 * in cache_. A lookup first gets a status, which starts a download for an unknown name; a batch
 * with an unanswered name is finished on a worker thread, where resolveRequests waits, checks the
 * paths and picks the callback. Empty or unusable answers are forgotten, so the name can be
 * requested again. Once alive_ turns false, waits end and batches go silent.
 */
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Tracking/ResourceManager/internal/DeviceDependentResourceManagerImpl.h"
#include "lns/ZFileSystem.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace BV::Tracking {

namespace {
constexpr const char* TAG = "[DeviceDependentResourceManager]";
}  // namespace

Resource makeTrackingResourcesLocation(const std::string& path, bool openAccessor) {
    Resource resource{path, nullptr};
    if (FileUtils::isFile(path))
        resource.path = ZFileSystem::adoptPath(path);
    // The manager passes false, so its resources arrive with a null accessor and the receiver
    // opens them through tryAcquireAccessor.
    if (openAccessor)
        ensureTrackingResourcesAccessor(resource);
    return resource;
}

void ensureTrackingResourcesAccessor(Resource& resource) {
    if (!resource.accessor)
        resource.accessor = FileUtils::getPathAccessor(resource.path);
}

bool Resource::tryAcquireAccessor() {
    try {
        ensureTrackingResourcesAccessor(*this);
    } catch (...) {
        // Swallows the exception on purpose: callers get a plain false, and accessor stays null,
        // so a later call tries again.
        BV_LOG_ERROR("Failed to acquire accessor for %s\n", path.c_str());
        return false;
    }
    return true;
}

void DeviceDependentResourceManager::Impl::setRemoteAssetsDelegate(
    const std::weak_ptr<RemoteAssetsDelegate>& delegate) {
    remoteAssetsDelegate_ = delegate;
    invokeReadyCallback();
}

void DeviceDependentResourceManager::Impl::addOnReadyCallback(std::function<void()> callback) {
    onReady_.push_back(std::move(callback));
    invokeReadyCallback();
}

void DeviceDependentResourceManager::Impl::invokeReadyCallback() {
    // Without a live delegate the callbacks stay queued for the next setRemoteAssetsDelegate.
    if (remoteAssetsDelegate_.expired())
        return;
    // Taken out first: a callback may add callbacks or ask for resources.
    std::vector<std::function<void()>> ready = std::move(onReady_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly. A callback added
    // from inside the loop below lands in this fresh list and runs at once, nested.
    onReady_.clear();
    for (auto& callback : ready)
        callback();
}

void DeviceDependentResourceManager::Impl::getResources(Requests requests, SuccessCallback onSuccess,
                                                        FailureCallback onFailure) {
    // Asks for the names in order before waiting for one. With "a" answered and "b" still loading,
    // allLoaded ends false and the whole batch goes to the pool; an empty batch keeps it true and
    // succeeds at once with an empty response.
    bool allLoaded = true;
    for (const ResourceRequest& request : requests) {
        LoadStatus status;
        try {
            status = tryLoadResourceAndGetStatus(request);
        } catch (...) {
            if (onFailure)
                onFailure(Requests(requests), std::current_exception());
            return;
        }
        if (status == LoadStatus::NotLoaded) {
            // Names already asked for in this loop stay pending in the cache, so a later batch
            // picks up their answers.
            if (onFailure)
                onFailure(Requests(requests), nullptr);
            return;
        }
        allLoaded = allLoaded && status == LoadStatus::Loaded;
    }
    if (allLoaded) {
        resolveRequests(requests, onSuccess, onFailure);
        return;
    }
    // The weak pointer keeps a queued batch from prolonging Impl's life: if Impl is gone when the
    // task starts, neither callback runs. Once started, the task holds Impl until its wait ends.
    Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default)
        ->runAsync([weakSelf = weak_from_this(), requests = std::move(requests), onSuccess = std::move(onSuccess),
                    onFailure = std::move(onFailure)] {
            if (auto self = weakSelf.lock())
                self->resolveRequests(requests, onSuccess, onFailure);
        });
}

// An error stored in the answer (a broken promise) leaves here; its entry is gone by
// then, so the next lookup asks the delegate again.
std::optional<Resource> DeviceDependentResourceManager::Impl::tryGetResource(const ResourceRequest& request) {
    if (tryLoadResourceAndGetStatus(request) != LoadStatus::Loaded)
        return std::nullopt;
    // Does not block despite the true: Loaded means that the path is resolved or its future is
    // ready, and a name forgotten in between gives an empty path.
    std::string path = cache_.getPath(request.name, true, &alive_);
    if (path.empty()) {
        cache_.forget(request.name);
        return std::nullopt;
    }
    return makeTrackingResourcesLocation(path, false);
}

DeviceDependentResourceManager::Impl::LoadStatus DeviceDependentResourceManager::Impl::tryLoadResourceAndGetStatus(
    const ResourceRequest& request) {
    LoadStatus status = cache_.getStatus(request.name);
    if (status != LoadStatus::NotLoaded)
        return status;
    if (auto delegate = remoteAssetsDelegate_.lock()) {
        fireResourceRequest(request, delegate);
        // Read again because the delegate may have answered inside the call, which makes the name
        // Loaded already.
        return cache_.getStatus(request.name);
    }
    BV_LOG_ERROR("%s Delegate not set", TAG);
    return LoadStatus::NotLoaded;
}

// A callback destroyed uncalled breaks the promise: the waiting lookup
// then fails and the name is asked for again next time.
void DeviceDependentResourceManager::Impl::fireResourceRequest(const ResourceRequest& request,
                                                               const std::shared_ptr<RemoteAssetsDelegate>& delegate) {
    RemoteAssetsDelegate::AssetDescriptor descriptor;
    descriptor.assetType = RemoteAssetsDelegate::AssetType::DeviceDependent;
    descriptor.id = request.name;
    // Shared because std::function needs a copyable callback. This local copy also delays a broken
    // promise until the function returns, after the pending entry is stored, so the error is met
    // by a later lookup.
    auto promise = std::make_shared<std::promise<std::string>>();
    std::shared_future<std::string> future = promise->get_future().share();
    // Runs before the entry is stored: if the delegate throws here, no pending entry is left
    // behind and the name can be asked for again.
    delegate->downloadAsset(descriptor,
                            [promise, name = request.name](RemoteAssetsDelegate::DownloadResponse&& response) {
                                BV_LOG_INFO("%s Received path for %s:%s", TAG, name.c_str(), response.path.c_str());
                                // A failed download becomes an empty path, not an error. The
                                // response must come at most once, since a second set_value
                                // throws. Logging comes first because the path is moved out here.
                                promise->set_value(response.success ? std::move(response.path) : std::string());
                            });
    cache_.storePending(request.name, std::move(future));
}

void DeviceDependentResourceManager::Impl::resolveRequests(const Requests& requests, const SuccessCallback& onSuccess,
                                                           const FailureCallback& onFailure) {
    Response response;
    Requests failed;
    for (const ResourceRequest& request : requests) {
        try {
            // Waits name by name, each with its own limit: three silent names can hold the batch
            // for 3 x 60 = 180 seconds. A wait that times out or is cut short by alive_ returns an
            // empty path.
            std::string path = cache_.getPath(request.name, true, &alive_);
            std::optional<Resource> resource;
            if (path.empty()) {
                BV_LOG_DEBUG("%s Received empty path for %s", TAG, request.name.c_str());
            } else if (FileUtils::checkPathExists(path)) {
                resource = makeTrackingResourcesLocation(path, false);
            } else {
                BV_LOG_ERROR("%s Invalid path for %s : %s", TAG, request.name.c_str(), path.c_str());
            }
            if (resource) {
                response.emplace_back(request, std::move(*resource));
            } else {
                // Drops the bad answer or the overdue future; otherwise later lookups would meet
                // it again instead of asking the delegate.
                cache_.forget(request.name);
                failed.push_back(request);
            }
        } catch (...) {
            std::exception_ptr error = std::current_exception();
            BV_LOG_ERROR("%s Exception for request %s : %s\n", TAG, request.name.c_str(),
                         ExceptionUtils::getExceptionMessage(error).c_str());
            // An error ends the batch early and reports all its requests, unlike the ending below,
            // which reports just the failed ones.
            if (onFailure && alive_)
                onFailure(Requests(requests), std::move(error));
            return;
        }
    }
    // Waits cut short look like failed names, so this check must come before either callback is
    // chosen.
    if (!alive_)
        return;
    if (failed.empty()) {
        if (onSuccess)
            onSuccess(std::move(response));
    } else if (onFailure) {
        // Success is all or nothing: if "a" resolves and "b" does not, the callback gets only "b"
        // and the response is discarded, though the path of "a" stays cached.
        onFailure(std::move(failed), nullptr);
    }
}

DeviceDependentResourceManager::DeviceDependentResourceManager() : impl(std::make_shared<Impl>()) {}

// A running batch may still share Impl at this point, so destroying the pointer alone would not
// end its wait.
DeviceDependentResourceManager::~DeviceDependentResourceManager() { impl->shutDown(); }

void DeviceDependentResourceManager::setRemoteAssetsDelegate(const std::weak_ptr<RemoteAssetsDelegate>& delegate) {
    impl->setRemoteAssetsDelegate(delegate);
}

void DeviceDependentResourceManager::addOnReadyCallback(std::function<void(DeviceDependentResourceManager&)> callback) {
    // Capturing this relies on Impl running these callbacks only from its setter and from
    // addOnReadyCallback, both entered through the manager.
    impl->addOnReadyCallback([this, callback = std::move(callback)] { callback(*this); });
}

void DeviceDependentResourceManager::getResources(Requests requests, SuccessCallback onSuccess,
                                                  FailureCallback onFailure) {
    impl->getResources(std::move(requests), std::move(onSuccess), std::move(onFailure));
}

std::optional<Resource> DeviceDependentResourceManager::tryGetResource(const ResourceRequest& request) {
    return impl->tryGetResource(request);
}

}  // namespace BV::Tracking
