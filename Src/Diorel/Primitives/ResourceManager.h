#pragma once
// The per-scene registry of resource providers and its one service: an estimate of the
// memory the scene's resources hold, by resource type. It never owns or loads a provider.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Src/Common/Resources/IResource.h"
#include "Src/Diorel/Core/ISceneSystem.h"
#include "Src/Diorel/Core/Object.h"

namespace BV::Diorel::Resources {

class IResourceProvider;

class ResourceManager final : public Object, public ISceneSystem {
public:
    ResourceManager();
    std::string_view systemName() const override { return "ResourceManager"; }

    void watch(IResourceProvider* provider) { watched_.insert(provider); }
    void unwatch(IResourceProvider* provider) { watched_.erase(provider); }
    std::size_t watchedCount() const { return watched_.size(); }

    // Bytes of the watched providers' resources of the type (Untyped: all of them); a
    // resource shared by several providers counts once. Untyped resources count for every
    // type. 64-bit: a lens may hold more than 4 GiB. Asks without loading.
    uint64_t estimateMemoryUsage(Common::Resources::ResourceType type) const;

private:
    std::unordered_set<IResourceProvider*> watched_;
    // Scratch tables reused by every estimate.
    mutable std::unordered_map<const Common::Resources::IResource*, uint32_t> sizes_;
    mutable std::vector<Common::Resources::IResource*> resources_;
};

}  // namespace BV::Diorel::Resources
