/*
 * Carries an effect preset's parameter values between the scene file, a provider and the code that
 * asks for the effect. Reading rebuilds the provider from the "provider" record, and writing lets
 * the provider fill that same record. The acquire method asks the provider on each call and keeps
 * no result itself. withValues is the other way in: it fills an effect in memory and has a
 * registered maker wrap it in a provider.
 */
#include "Src/Diorel/Primitives/AudioEffectAsset.h"

#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/Audio.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key PROVIDER("provider");
constexpr Serialization::Key TYPE_KEY("type");
}  // namespace

float AudioEffect::getParameter(int32_t id) const {
    auto found = params_.find(id);
    // A find rather than params_[id], which would insert the missing id and cannot be used in a
    // const method.
    if (found != params_.end())
        return found->second;
    BV_LOG_WARNING("[Core][AudioEffectAsset] there is no parameter %d\n", id);
    return 0.0f;
}

AudioEffectAsset::AudioEffectAsset(Scene* scene, const BV::uid& id) : Asset(scene, id) {}

AudioEffectAsset::AudioEffectAsset(Scene* scene, std::shared_ptr<Provider> provider)
    : Asset(scene, BV::uid()), provider_(std::move(provider)) {}

std::shared_ptr<AudioEffectAsset> AudioEffectAsset::withValues(Scene* scene,
                                                               const std::unordered_map<int32_t, float>& values) {
    auto effect = std::make_shared<AudioEffect>();
    for (const auto& [id, value] : values)
        effect->setParam(id, value);
    // All values are set by now, as `effect` is given away here.
    auto provider = requireProviderMaker(assetProviderMakers().audioEffect, "audio effect")(scene, std::move(effect));
    return std::make_shared<AudioEffectAsset>(scene, std::move(provider));
}

void AudioEffectAsset::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    // Dropped first, so that a second read, over a record without a type, does not leave the old
    // provider in place.
    provider_.reset();
    context->begin(PROVIDER);
    // A provider-less asset writes an empty record: it reads back as provider-less instead
    // of failing the whole scene. A missing record is the context's error.
    if (context->hasValue(TYPE_KEY))
        provider_ = std::dynamic_pointer_cast<Provider>(context->deserializeSerializable(nullptr));
    context->end();
}

void AudioEffectAsset::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    // Always written, empty without a provider.
    context->begin(PROVIDER);
    if (provider_)
        provider_->write(context);
    context->end();
}

Asset* AudioEffectAsset::copy(SceneObject*, Serialization::ReferenceSerializationContext*) const { return nullptr; }

std::pair<Resources::LoadStatus, AudioEffect*> AudioEffectAsset::acquire() {
    if (!provider_)
        return {Resources::LoadStatus::Idle, nullptr};
    // The effect is handed out as a plain pointer with no share in its ownership, unlike the track
    // from AudioTrackAsset::acquire, so a caller must not keep it beyond the effect's life.
    auto result = provider_->acquire();
    return {result.status, result.resource};
}

void AudioEffectAsset::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<AudioEffectAsset, Asset>("AudioEffectAsset", PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
