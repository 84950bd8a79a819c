#pragma once
// The provider of a particle effect file; the file kind is FileParticlesProvider.

#include "Src/Diorel/Primitives/Particles.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"

namespace BV::Diorel::Resources {

class ParticlesProvider : public ResourceProvider<Primitives::Particles> {
public:
    using ResourceProvider<Primitives::Particles>::ResourceProvider;
    bool isOfType(std::string_view name) const override {
        return name == "Provider.ParticlesProvider" || IResourceProvider::isOfType(name);
    }
};

// The provider's particles, loading them first (forced acquisition).
inline AcquireResult<Primitives::Particles> acquireParticlesResource(ParticlesProvider& provider, bool force) {
    return provider.acquire(NoArgs(), force);
}

}  // namespace BV::Diorel::Resources
