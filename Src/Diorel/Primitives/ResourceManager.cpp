/*
 * Sums the memory of the resources behind the registered providers. Each estimate asks every
 * provider for its resources, gathers their sizes in a table keyed by resource address, then adds
 * the table up.
 */
#include "Src/Diorel/Primitives/ResourceManager.h"

#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"

namespace BV::Diorel::Resources {

using Common::Resources::ResourceType;

ResourceManager::ResourceManager() {
    watched_.max_load_factor(1.0f);
    sizes_.max_load_factor(1.0f);
}

uint64_t ResourceManager::estimateMemoryUsage(ResourceType type) const {
    // The scratch tables are members changed inside a const method, so two estimates on one
    // manager must not overlap.
    sizes_.clear();
    sizes_.reserve(watched_.size());
    resources_.clear();
    for (IResourceProvider* provider : watched_) {
        try {
            resources_ = provider->getUnderlyingResources();
        } catch (const Exception& e) {
            // A provider that throws adds nothing; the others still count.
            resources_.clear();
            BV_LOG_ERROR("Exception while calling ResourceProvider::getUnderlyingResources(): %s", e.what());
            continue;
        }
        for (const Common::Resources::IResource* resource : resources_) {
            if (!resource)
                continue;
            auto own = static_cast<ResourceType>(resource->getResourceType());
            // Keying by address merges shared resources: providers listing {a: 100, b: 50} and {b:
            // 50} give 150.
            if (type == ResourceType::Untyped || own == ResourceType::Untyped || own == type)
                sizes_.emplace(resource, resource->memoryUsage());
        }
    }
    uint64_t total = 0;
    for (const auto& [resource, size] : sizes_)
        total += size;
    sizes_.clear();
    resources_.clear();
    return total;
}

}  // namespace BV::Diorel::Resources
