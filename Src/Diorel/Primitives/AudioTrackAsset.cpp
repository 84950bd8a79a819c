/*
 * Ties a sound file to an asset through a provider, which the asset and its copies hold by shared
 * pointer. A player gets the track by way of acquire, which asks the provider and turns its plain
 * pointer into a shared one. fromLensFile gets the provider from a registered maker, while read
 * builds it from the scene record and write stores it there again.
 */
#include "Src/Diorel/Primitives/AudioTrackAsset.h"

#include "Src/Diorel/Primitives/Audio.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key PROVIDER("provider");
// A provider whose write left out this key would read back as no provider.
constexpr Serialization::Key TYPE_KEY("type");
}  // namespace

AudioTrackAsset::AudioTrackAsset(Scene* scene, const BV::uid& id, std::shared_ptr<Provider> provider)
    : Asset(scene, id), provider_(std::move(provider)) {}

AudioTrackAsset::AudioTrackAsset(Scene* scene, std::shared_ptr<Provider> provider)
    : Asset(scene), provider_(std::move(provider)) {}

std::shared_ptr<AudioTrackAsset> AudioTrackAsset::fromLensFile(Scene* scene, const std::string& name) {
    auto provider = requireProviderMaker(assetProviderMakers().lensAudioTrack, "audio file")(scene, name);
    return std::make_shared<AudioTrackAsset>(scene, std::move(provider));
}

void AudioTrackAsset::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    provider_.reset();
    // A provider of another resource type fails the cast below and leaves the asset without one.
    context->begin(PROVIDER);
    // A provider-less asset writes an empty record: it reads back as provider-less instead
    // of failing the whole scene. A missing record is the context's error.
    if (context->hasValue(TYPE_KEY))
        provider_ = std::dynamic_pointer_cast<Provider>(context->deserializeSerializable(nullptr));
    context->end();
}

void AudioTrackAsset::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    // Always written, empty without a provider.
    context->begin(PROVIDER);
    if (provider_)
        provider_->write(context);
    context->end();
}

Asset* AudioTrackAsset::copy(SceneObject*, Serialization::ReferenceSerializationContext*) const {
    // The two assets share one provider, so loading or clearing it through one shows in the other.
    return new AudioTrackAsset(getScene(), provider_);
}

std::shared_ptr<AudioTrack> AudioTrackAsset::acquire() {
    if (!provider_)
        return nullptr;
    auto* track = provider_->acquire().resource;
    // For a track that no shared pointer owns, lock gives null, where shared_from_this would
    // throw.
    return track ? track->weak_from_this().lock() : nullptr;
}

void AudioTrackAsset::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<AudioTrackAsset, Asset>("AudioTrackAsset", PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
