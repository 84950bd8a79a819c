#include "Src/Diorel/Resources/RenderTargetProvider.h"

#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

RenderTargetProvider::RenderTargetProvider(Scene* scene) {
    if (scene)
        sceneEntity_.registerInScene<RenderTargetProvider>(scene, this);
}

void RenderTargetProvider::write(Serialization::ISerializationContext* context) {
    constexpr Serialization::Key TYPE_KEY("type");
    context->writeString(TYPE_KEY, getTypeName());
}

}  // namespace BV::Diorel::Resources
