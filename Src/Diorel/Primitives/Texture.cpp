#include "Src/Diorel/Primitives/Texture.h"

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/DiorelContext.h"
#include "Src/Diorel/Resources/IResourceProvider.h"
#include "Src/Diorel/Serialization/Factory.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key PROVIDER_KEY("provider");
}

Texture::Texture(Scene* scene, std::shared_ptr<Resources::IResourceProvider> provider) : Asset(scene) {
    setRefProvider(std::move(provider));
}

Texture::Texture(Scene* scene, const BV::uid& id) : Asset(scene, id) {}

void Texture::setRefProvider(std::shared_ptr<Resources::IResourceProvider> provider) {
    if (!provider)
        throw Exception("Can't set empty provider");
    provider_ = std::move(provider);
}

Asset* Texture::copy(SceneObject*, Serialization::ReferenceSerializationContext*) {
    auto* texture = new Texture(getScene(), BV::uid());
    texture->provider_ = provider_;
    texture->setName(getName());
    return texture;
}

void Texture::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    if (!context->hasValue(PROVIDER_KEY))
        return;
    context->begin(PROVIDER_KEY);
    auto provider = std::dynamic_pointer_cast<Resources::IResourceProvider>(context->deserializeSerializable(nullptr));
    context->end();
    if (provider)
        provider_ = std::move(provider);
}

void Texture::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    if (provider_)
        context->writeSerializable(PROVIDER_KEY, provider_.get());
}

}  // namespace BV::Diorel::Primitives
