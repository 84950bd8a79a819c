#pragma once
// The face pipeline's resource loader: a path the pipeline description names
// becomes a file inside the application's tracking resources, or inside a
// resource fetched for this device that replaces it. Objects load through the
// process-wide object cache, so every file is read once for all pipelines.

#include "Src/BrevantTracking/Processing/PipelineStage.h"
#include "Src/Tracking/FaceTracking/RegressorLoader/ObjectCache.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace BV {

using ObjectCache = Cache<Object, std::string>;

// The one cache of the process while anything holds it; a new one (on the shared
// worker pool of priority 2) once the last holder let it go.
std::shared_ptr<ObjectCache> sharedObjectCache();

class RegressorLoader : public ResourceLoader {
    BV_OBJECT_HANDLE(RegressorLoader, ResourceLoader)

public:
    // Device-dependent resources by the relative path they replace.
    using DeviceDependentResources = std::unordered_map<std::string, Tracking::Resource>;

    explicit RegressorLoader(std::shared_ptr<ObjectCache> cache);

    void setBundledResources(const Tracking::Resource& resource);
    // Takes the map, leaving the argument empty. A key without "/" names no file
    // inside its resource: the map is refused with a BV::Exception and kept.
    void setDeviceDependentResources(DeviceDependentResources&& resources);
    // The entry that replaces `path`, null when none does.
    const Tracking::Resource* findDeviceDependentResource(const std::string& path) const;

    // Waits for the object; none (after an error line) when the file yields none.
    // A read that threw throws again for every later request of the same file.
    Object loadResourceFromFile(String const& path) const override;
};

}  // namespace BV
