#pragma once
// A texture asset over a provider. Least form: the scene's outputs are textures whose
// provider says where they come from; the texture subsystem adds the rest.

#include <memory>

#include "Src/Diorel/Primitives/Asset.h"

namespace BV::Diorel::Resources {
class IResourceProvider;
}

namespace BV::Diorel::Primitives {

class Texture : public Asset {
public:
    // An empty provider throws "Can't set empty provider".
    Texture(Scene* scene, std::shared_ptr<Resources::IResourceProvider> provider);
    // Made by the factory: the provider is read from the scene file.
    Texture(Scene* scene, const BV::uid& id);

    std::string getTypeName() const override { return "Asset.Texture"; }
    bool isOfType(const std::string& name) const override { return name == getTypeName() || Asset::isOfType(name); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

    // A new texture of the same scene over the same provider.
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) override;

    const std::shared_ptr<Resources::IResourceProvider>& getProvider() const { return provider_; }
    void setRefProvider(std::shared_ptr<Resources::IResourceProvider> provider);

private:
    std::shared_ptr<Resources::IResourceProvider> provider_;
};

}  // namespace BV::Diorel::Primitives
