#include "Src/Diorel/Resources/RenderTargetProvider.h"

#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/IResourceProviderVisitor.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

RenderTargetProvider::RenderTargetProvider(Scene* scene) : IResourceProvider(scene) {
    if (scene)
        sceneEntity_.registerInScene<RenderTargetProvider>(scene, this);
}

void RenderTargetProvider::write(Serialization::ISerializationContext* context) {
    constexpr Serialization::Key TYPE_KEY("type");
    context->writeString(TYPE_KEY, getTypeName());
}

void RenderTargetProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

}  // namespace BV::Diorel::Resources
