/*
 * Passes another texture's provider on: load picks the provider of the input texture, or the
 * scene's camera provider when there is no input, and stores it in chainedProvider. The load
 * status is then that provider's own, and Idle as long as nothing is chained.
 */
#include "Src/Diorel/Resources/MipmapTextureProvider.h"

#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
constexpr Serialization::Key INPUT_KEY("input");
}

MipmapTextureProvider::MipmapTextureProvider(Scene* scene) : TextureProvider(scene) {
    initInternal(0, 0, Format::RGBA8, 0, 0);
}

// Only load chains the camera or the input: before that a loaded camera would make this
// provider report a texture it cannot hand out.
LoadStatus MipmapTextureProvider::getLoadStatus() const {
    return chainedProvider ? chainedProvider->getLoadStatus() : LoadStatus::Idle;
}

void MipmapTextureProvider::load(LoadHint) {
    // The input wins over the camera. With neither an input nor a scene the chain stays as it was.
    // A provider set on the input texture after this point is picked up at the next load.
    if (input_)
        chainedProvider = input_->getRefProvider();
    else if (Scene* scene = getScene())
        chainedProvider = servicesOf(scene)->getCameraTextureProvider();
}

void MipmapTextureProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    context->readGenericReference(INPUT_KEY, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        // An object that is not a texture casts to null, and load then falls back to the camera.
        input_ = std::dynamic_pointer_cast<Primitives::Texture>(object);
    });
}

void MipmapTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Serialization::Key("type"), typeNameString);
    context->writeReferenceGeneric(INPUT_KEY, std::static_pointer_cast<Serialization::SerializableWithUID>(input_),
                                   "Asset.Texture");
}

void MipmapTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

}  // namespace BV::Diorel::Resources
