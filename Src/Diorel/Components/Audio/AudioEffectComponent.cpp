/*
 * Keeps a set of named effect parameters and contributes them, by numeric id, to the scene's audio
 * chain system. Setting an asset refills the set, setParameter changes one entry, and both forward
 * values at once if the component is active. onEnabled sends the whole set again, and onDisabled
 * and onDestroy withdraw the component, which the chain knows by its pointer. The listener
 * component here does no audio work: it registers itself with the audio system for as long as it
 * lives, which gives spatial sounds their point of reference.
 */
#include "Src/Diorel/Components/Audio/AudioEffectComponent.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/AudioChainSystem.h"
#include "Src/Diorel/Infrastructure/AudioSystem.h"
#include "Src/Diorel/Primitives/AudioEffectAsset.h"
#include "Src/Diorel/Primitives/Audio.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Audio/AudioChain/AudioChainMain.h"

namespace BV::Diorel::Components {

namespace {
constexpr Serialization::Key AUDIO_EFFECT_ASSET("AudioEffectAsset");
constexpr std::string_view ASSET_TYPE = "Asset.AudioEffectAsset";
// Stands in for the exporter's version when the component has no scene to ask.
constexpr int32_t OWN_CORE_VERSION = 134;

// Turns a script name into the chain's id. An unknown name throws, so callers never pass a made-up
// id on.
int idOf(const std::string& name) {
    const auto& table = AudioChain::AudioChainMain::strToIntKeyMap();
    auto found = table.find(name);
    if (found == table.end())
        throw Exception("AudioChainCompoenent: invalid parameter id " + name);
    return found->second;
}

// Null without a scene. onDestroy uses this form because teardown must not throw; the script calls
// use requireChain, which does.
Infrastructure::AudioChainSystem* chainOf(const Component& component) {
    Scene* scene = component.getScene();
    return scene ? servicesOf(scene)->getSystem<Infrastructure::AudioChainSystem>() : nullptr;
}

Infrastructure::AudioChainSystem& requireChain(const Component& component, const char* message) {
    auto* chain = chainOf(component);
    if (!chain)
        throw Exception(message);
    return *chain;
}
}  // namespace

AudioEffectComponent::AudioEffectComponent() { parameters_.max_load_factor(1.0f); }

AudioEffectComponent::AudioEffectComponent(const BV::uid& id) : Component(id) { parameters_.max_load_factor(1.0f); }

AudioEffectComponent::~AudioEffectComponent() = default;

bool AudioEffectComponent::isOfType(std::string_view name) const {
    return name == typeNameString || Component::isOfType(name);
}

// Tells whether a changed value goes to the chain now. Scenes below EFFECTIVE_STATE_VERSION look
// at the component's own flag, later ones at its effective state, so the two can differ in the
// same hierarchy.
bool AudioEffectComponent::forwardsNow() const {
    const int32_t version = getScene() ? servicesOf(getScene())->getExporterCoreVersion() : OWN_CORE_VERSION;
    if (version < EFFECTIVE_STATE_VERSION)
        return !isDestroyed() && isEnabled();
    return isEffectivelyEnabled();
}

void AudioEffectComponent::setParameter(const std::string& name, float value) {
    // Looked up first: a name kept without an id would fail every later enable.
    const int id = idOf(name);
    // Kept even while disabled: a value set then reaches the chain through the next onEnabled.
    parameters_[name] = value;
    if (!forwardsNow())
        return;
    requireChain(*this,
                 "AudioEffectComponent: No AudioChainSystem provided before calling AudioEffectComponent's JS API "
                 "method setParameter.\n")
        .setParameter(this, id, value);
}

// Reads the chain's value and not parameters_. The request carries an id but no component, so the
// answer need not be what this component last set.
float AudioEffectComponent::getParameter(const std::string& name) {
    auto& chain = requireChain(*this,
                               "AudioEffectComponent: No AudioChainSystem provided before calling "
                               "AudioEffectComponent JS API method getParameter.");
    return chain.getParameter(idOf(name));
}

// Sends the preset's values straight to the chain without storing them in parameters_, so a later
// onEnabled sends the stored values and not the preset. Here the component's own flag decides,
// whatever the version. If two presets share a name, the first is used.
void AudioEffectComponent::enablePreset(std::string name) {
    if (isDestroyed() || !isEnabled()) {
        BV_LOG_WARNING("AudioEffectComponent: trying to enable preset for a disabled AudioEffectComponent.\n");
        return;
    }
    auto& chain = requireChain(*this,
                               "AudioEffectComponent: No AudioChainSystem provided before calling "
                               "AudioEffectComponent's JS API method enablePreset.\n");
    for (const Preset& preset : presets_) {
        if (preset.name != name)
            continue;
        for (const auto& [parameter, value] : preset.values)
            chain.setParameter(this, idOf(parameter), value);
        return;
    }
    throw Exception("AudioEffectComponent: Unfortunately, there is no preset called " + name);
}

void AudioEffectComponent::setAudioEffectAsset(const std::shared_ptr<Primitives::AudioEffectAsset>& asset) {
    // Setting the same asset again keeps values changed by setParameter since; a different one
    // discards them.
    if (asset == audioEffect_)
        return;
    parameters_.clear();
    audioEffect_ = asset;
    if (!asset)
        return;
    auto [status, effect] = asset->acquire();
    // An asset that is not loaded is still kept as the current one, with no parameters taken from
    // it.
    if (status != Resources::LoadStatus::Loaded || !effect)
        return;
    const auto& values = effect->getParams();
    // Walks the name table and not the effect's values, because setParameter takes names. An id
    // without a name in the table is therefore skipped.
    for (const auto& [name, id] : AudioChain::AudioChainMain::strToIntKeyMap())
        if (values.count(id))
            setParameter(name, effect->getParameter(id));
}

// Needs a chain even when there is nothing to send. The lookup by name succeeds for stored
// entries, as setParameter checks a name before keeping it.
void AudioEffectComponent::onEnabled() {
    auto& chain = requireChain(*this,
                               "AudioEffectComponent: No AudioChainSystem provided before calling "
                               "AudioEffectComponent's method onEnabled.\n");
    for (const auto& [name, value] : parameters_)
        chain.setParameter(this, idOf(name), value);
}

// Withdraws the contribution but leaves parameters_ as it is, ready for the next onEnabled.
void AudioEffectComponent::onDisabled() {
    requireChain(*this,
                 "AudioEffectComponent: No AudioChainSystem provided before calling AudioEffectComponent's method "
                 "onDisabled.\n")
        .removeComponent(this);
}

void AudioEffectComponent::onDestroy() {
    // The chain system keeps a pointer to every contributor: none may outlive it.
    if (auto* chain = chainOf(*this))
        chain->removeComponent(this);
}

// Just the asset is stored. Values set by name are not saved and come from the asset again after
// loading.
void AudioEffectComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeReferenceGeneric(AUDIO_EFFECT_ASSET,
                                   std::shared_ptr<Serialization::SerializableWithUID>(audioEffect_), ASSET_TYPE);
}

void AudioEffectComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    // The callback may outlive the component, hence the weak pointer. A null object or one of
    // another type gives a null cast, which clears the asset.
    context->readGenericReference(
        AUDIO_EFFECT_ASSET,
        [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto component = std::dynamic_pointer_cast<AudioEffectComponent>(self.lock()))
                component->setAudioEffectAsset(std::dynamic_pointer_cast<Primitives::AudioEffectAsset>(object));
        },
        ASSET_TYPE);
}

Component* AudioEffectComponent::copy(SceneObject* target,
                                      Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new AudioEffectComponent(copyUid(context));
    registerCopy(target, clone);
    // Copied field by field: setAudioEffectAsset would refill the set from the asset and lose
    // values changed by setParameter. Nothing is sent to the chain here; the clone's onEnabled
    // does that. Unlike the audio component, the clone shares the asset whether or not there is a
    // context.
    clone->parameters_ = parameters_;
    clone->audioEffect_ = audioEffect_;
    return clone;
}

// The class is visible to every lens, but its property and methods are internal.
void AudioEffectComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<AudioEffectComponent, Component>("AudioEffectComponent", PUBLIC);
    binder.addProperty(
        "audioEffect", [](AudioEffectComponent& self) { return self.getAudioEffectAsset(); },
        [](AudioEffectComponent& self, std::shared_ptr<Primitives::AudioEffectAsset> asset) {
            self.setAudioEffectAsset(asset);
        },
        INTERNAL);
    binder.addExternalMethod(
        "setParameter",
        [](AudioEffectComponent& self, std::string name, float value) { self.setParameter(name, value); }, INTERNAL);
    binder.addExternalMethod(
        "getParameter", [](AudioEffectComponent& self, std::string name) { return self.getParameter(name); }, INTERNAL);
    binder.addExternalMethod(
        "enablePreset", [](AudioEffectComponent& self, std::string name) { self.enablePreset(std::move(name)); },
        INTERNAL);
    binder.endClass();
}

// Registers a raw pointer, which AudioComponent::onUpdate reads through the audio system, so it
// must be paired with the removal in onDestroy. Without a scene or audio system nothing is
// registered.
void AudioListenerComponent::onAwake() {
    if (Scene* scene = getScene(); scene && servicesOf(scene)->getSystem<Infrastructure::AudioSystem>())
        servicesOf(scene)->getSystem<Infrastructure::AudioSystem>()->registerAudioListenerComponent(this);
}

// Must run before the object goes away, or spatial sounds would read a dead listener on their next
// update.
void AudioListenerComponent::onDestroy() {
    if (Scene* scene = getScene(); scene && servicesOf(scene)->getSystem<Infrastructure::AudioSystem>())
        servicesOf(scene)->getSystem<Infrastructure::AudioSystem>()->removeAudioListenerComponent(this);
}

// Binds no members: scripts get the type itself and what it inherits from Component.
void AudioListenerComponent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<AudioListenerComponent, Component>("AudioListenerComponent", INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
