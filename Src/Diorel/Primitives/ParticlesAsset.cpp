#include "Src/Diorel/Primitives/ParticlesAsset.h"

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key PROVIDER("provider");
constexpr Serialization::Key TYPE_KEY("type");
}  // namespace

void ParticlesAsset::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    provider_.reset();
    if (!context->hasValue(PROVIDER))
        return;
    context->begin(PROVIDER);
    if (context->hasValue(TYPE_KEY))
        provider_ = std::dynamic_pointer_cast<Resources::ParticlesProvider>(context->deserializeSerializable(nullptr));
    context->end();
}

void ParticlesAsset::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    // No block without a provider: an empty one could not be read back.
    if (!provider_)
        return;
    context->begin(PROVIDER);
    provider_->write(context);
    context->end();
}

Asset* ParticlesAsset::copy(SceneObject*, Serialization::ReferenceSerializationContext*) {
    return new ParticlesAsset(getScene(), provider_);
}

void ParticlesAsset::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<ParticlesAsset, Asset>("ParticlesAsset", RESTRICTED);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
