/*
 * Turns a relative path into a full one, taken from a device resource registered under exactly
 * that path or else from the bundled folder, and loads the object through the cache with the full
 * path as key. The loader's state sits in a fields struct that const methods can change too. Set
 * the resources before loading: a load keeps pointers into the device map while it runs.
 */
#include "Src/Tracking/FaceTracking/RegressorLoader/RegressorLoader.h"

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"

#include <mutex>

namespace BV {

template <>
struct ObjectFields<RegressorLoader> {
    std::mutex mutex;  // guards builtInResources
    std::shared_ptr<ObjectCache> cache;
    Tracking::Resource builtInResources;
    RegressorLoader::DeviceDependentResources deviceDependentResources;
};

namespace {

using RegressorLoaderFields = Detail::VirtualObjectFields<RegressorLoader>;

// Gives mutable fields for a const loader, which the const load method needs to lock the mutex and
// reset an accessor.
RegressorLoaderFields& fieldsOf(const RegressorLoader& loader) {
    return Detail::ObjectDetails::fields<RegressorLoaderFields>(loader);
}

}  // namespace

std::shared_ptr<ObjectCache> sharedObjectCache() {
    static std::mutex mutex;
    static std::weak_ptr<ObjectCache> shared;
    // Without the lock, two callers could both find the weak pointer expired and each make a
    // cache.
    std::lock_guard lock(mutex);
    auto cache = shared.lock();
    if (!cache) {
        cache = std::make_shared<ObjectCache>(
            Object(None{}), Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default));
        shared = cache;
    }
    return cache;
}

RegressorLoader::RegressorLoader(std::shared_ptr<ObjectCache> cache) {
    Detail::ObjectDetails::emplaceFields<RegressorLoaderFields>(*this).cache = std::move(cache);
    Detail::ObjectDetails::setClass<RegressorLoader>(*this);
}

void RegressorLoader::setBundledResources(const Tracking::Resource& resource) {
    auto& f = fieldsOf(*this);
    std::lock_guard lock(f.mutex);
    f.builtInResources = resource;
}

void RegressorLoader::setDeviceDependentResources(DeviceDependentResources&& resources) {
    // Checks the whole map before moving it, so one bad key changes nothing.
    for (const auto& [key, resource] : resources)
        if (key.find('/') == std::string::npos)
            throw Exception("[RegressorLoader] Device-dependent resource key without '/': " + key);
    fieldsOf(*this).deviceDependentResources = std::move(resources);
    // A moved-from map has unspecified contents; clearing it makes the argument surely empty.
    resources.clear();
}

const Tracking::Resource* RegressorLoader::findDeviceDependentResource(const std::string& path) const {
    auto& map = fieldsOf(*this).deviceDependentResources;
    auto found = map.find(path);
    return found == map.end() ? nullptr : &found->second;
}

Object RegressorLoader::loadResourceFromFile(String const& path) const {
    auto& f = fieldsOf(*this);
    std::string_view requested = path.view();
    // Cuts at the first null character; without one, find gives npos and the whole path stays.
    requested = requested.substr(0, requested.find('\0'));
    const std::string key(requested);

    auto found = f.deviceDependentResources.find(key);
    Tracking::Resource* deviceResource = found == f.deviceDependentResources.end() ? nullptr : &found->second;
    std::string fullPath;
    if (deviceResource) {
        // The resource's path stands in for the key's first folder: "reg/face.bin" with a resource
        // at "x/pack" gives "x/pack/face.bin".
        fullPath = deviceResource->path + key.substr(key.find('/'));
    } else {
        // Released before the load starts, because the task locks this same mutex and may run on
        // this very thread.
        std::lock_guard lock(f.mutex);
        fullPath = f.builtInResources.path + "/" + key;
    }

    // The caller waits for the load it starts, so the task may use the fields.
    RegressorLoaderFields* fields = &f;
    f.cache->startLoading(fullPath, [fields, deviceResource, fullPath]() -> Object {
        if (deviceResource) {
            Tracking::ensureTrackingResourcesAccessor(*deviceResource);
        } else {
            std::lock_guard lock(fields->mutex);
            Tracking::ensureTrackingResourcesAccessor(fields->builtInResources);
        }
        return ObjectHelper::deserializeFile(String(fullPath));
    });
    // A read that threw leaves here, past both the log line and the accessor reset.
    Object object = f.cache->get(fullPath, true);
    if (object.isNone())
        BV_LOG_ERROR("[RegressorLoader] Failed to get regressor for path %s, full path: %s", key.c_str(),
                     fullPath.c_str());
    else if (deviceResource)
        deviceResource->accessor.reset();  // releases the archive it pinned; the path stays
    return object;
}

}  // namespace BV
