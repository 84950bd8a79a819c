#pragma once
// The asset of a particle effect file: the provider through which the scene's
// particles system loads the file.

#include <memory>

#include "Src/Diorel/Primitives/Asset.h"
#include "Src/Diorel/Resources/ParticlesProvider.h"

namespace BV::Diorel::Primitives {

class ParticlesAsset : public Asset {
public:
    ParticlesAsset(Scene* scene, std::shared_ptr<Resources::ParticlesProvider> provider)
        : Asset(scene), provider_(std::move(provider)) {}

    std::string getTypeName() const override { return "Asset.ParticlesAsset"; }
    bool isOfType(const std::string& name) const override {
        return name == "Asset.ParticlesAsset" || Asset::isOfType(name);
    }

    const std::shared_ptr<Resources::ParticlesProvider>& getProvider() const { return provider_; }
    // The particles, loading the file first; no particles without a provider.
    Resources::AcquireResult<Particles> acquire() const {
        if (!provider_)
            return {};
        return Resources::acquireParticlesResource(*provider_, true);
    }

private:
    std::shared_ptr<Resources::ParticlesProvider> provider_;
};

}  // namespace BV::Diorel::Primitives
