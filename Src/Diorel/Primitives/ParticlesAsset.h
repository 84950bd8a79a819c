#pragma once
// The asset of a particle effect file: the provider through which the scene's
// particles system loads the file. The type factory makes it without provider; the
// scene file's "provider" record gives it one.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"
#include "Src/Diorel/Primitives/ParticlesProvider.h"

namespace BV::Diorel::Primitives {

class ParticlesAsset : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.ParticlesAsset";
    static int32_t getVisibility() { return 50; }

    ParticlesAsset(Scene* scene, const BV::uid& id, std::shared_ptr<Resources::ParticlesProvider> provider = nullptr)
        : Asset(scene, id), provider_(std::move(provider)) {}
    ParticlesAsset(Scene* scene, std::shared_ptr<Resources::ParticlesProvider> provider)
        : Asset(scene), provider_(std::move(provider)) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Asset::isOfType(name); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // A fresh uid and no name, over the same provider.
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }

    const std::shared_ptr<Resources::ParticlesProvider>& getProvider() const { return provider_; }
    // The particles, loading the file first; no particles without a provider.
    virtual Resources::AcquireResult<Particles> acquire() const {
        if (!provider_)
            return {};
        return Resources::acquireParticlesResource(*provider_, true);
    }

    // The script class "ParticlesAsset", no members of its own.
    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Resources::ParticlesProvider> provider_;
};

}  // namespace BV::Diorel::Primitives
