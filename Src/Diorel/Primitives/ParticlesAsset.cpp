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
    context->begin(PROVIDER);
    // A provider-less asset writes an empty record: it reads back as provider-less instead
    // of failing the whole scene. A missing record is the context's error.
    if (context->hasValue(TYPE_KEY))
        provider_ = std::dynamic_pointer_cast<Resources::ParticlesProvider>(context->deserializeSerializable(nullptr));
    context->end();
}

void ParticlesAsset::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    // Always written, empty without a provider.
    context->begin(PROVIDER);
    if (provider_)
        provider_->write(context);
    context->end();
}

Asset* ParticlesAsset::copy(SceneObject*, Serialization::ReferenceSerializationContext*) const {
    return new ParticlesAsset(getScene(), provider_);
}

void ParticlesAsset::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<ParticlesAsset, Asset>("ParticlesAsset", RESTRICTED);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
