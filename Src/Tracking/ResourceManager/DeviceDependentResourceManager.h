#pragma once
// Device-dependent tracking resources (pipeline descriptions, models) asked
// for by name through the host's remote-assets delegate. Each name is asked
// for once and its answer kept; batches are answered through a success or a
// failure callback, at once when every name is already answered, otherwise
// from the shared worker pool once the answers have arrived. The manager is
// ready once a live delegate is set.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace BV {
class RemoteAssetsDelegate;
class ResourceAccessor;
}  // namespace BV

namespace BV::Tracking {

struct ResourceRequest {
    std::string name;  // the cache key
    friend bool operator==(const ResourceRequest&, const ResourceRequest&) = default;
};

// Where a resource lies: a file in archive form ("lns://<file>@@"), a folder as it is.
struct Resource {
    std::string path;
    std::shared_ptr<ResourceAccessor> accessor;  // null until opened

    // Opens the accessor when none is held (a folder needs none); false, logged,
    // when opening fails.
    bool tryAcquireAccessor();
};

Resource makeTrackingResourcesLocation(const std::string& path, bool openAccessor);
void ensureTrackingResourcesAccessor(Resource& resource);

namespace ResourceManagerLimits {
// The longest a batch waits for one answer before it fails that batch.
constexpr double ANSWER_WAIT_SECONDS = 60.0;
}  // namespace ResourceManagerLimits

class DeviceDependentResourceManager {
public:
    using Requests = std::vector<ResourceRequest>;
    using Response = std::vector<std::pair<ResourceRequest, Resource>>;
    using SuccessCallback = std::function<void(Response&&)>;
    // The exception is null when no exception caused the failure.
    using FailureCallback = std::function<void(Requests&&, std::exception_ptr&&)>;

    DeviceDependentResourceManager();
    // Batches still waiting call neither callback.
    ~DeviceDependentResourceManager();
    DeviceDependentResourceManager(const DeviceDependentResourceManager&) = delete;
    DeviceDependentResourceManager& operator=(const DeviceDependentResourceManager&) = delete;

    void setRemoteAssetsDelegate(const std::weak_ptr<RemoteAssetsDelegate>& delegate);
    // Runs once: now when the manager is ready, else when a delegate makes it ready.
    void addOnReadyCallback(std::function<void(DeviceDependentResourceManager&)> callback);
    // Calls exactly one non-empty callback, now or later.
    void getResources(Requests requests, SuccessCallback onSuccess, FailureCallback onFailure);
    // Never waits for the delegate; may ask it, so that a later call succeeds. An answer
    // that holds an error (a callback the delegate dropped uncalled) throws it, once.
    std::optional<Resource> tryGetResource(const ResourceRequest& request);

    class Impl;

private:
    std::shared_ptr<Impl> impl;
};

}  // namespace BV::Tracking
