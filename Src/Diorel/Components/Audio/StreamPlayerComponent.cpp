/*
 * Drives a stream player that lives in the scene's audio chain system and is looked up by this
 * component's address. setAudioTrack creates the player and a fresh virtual sound source; the
 * transport and level calls then check for an asset and forward to the system. With spatial audio
 * on, the player's samples pass through the source, while onUpdate keeps the source placed
 * relative to the listener. Disabling stops the player but keeps it, and destruction removes it.
 */
#include "Src/Diorel/Components/Audio/StreamPlayerComponent.h"

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Components/Audio/AudioEffectComponent.h"
#include "Src/Diorel/Components/Audio/internal/ListenerPlacement.h"
#include "Src/Diorel/Infrastructure/AudioChainSystem.h"
#include "Src/Diorel/Infrastructure/AudioSystem.h"
#include "Src/Diorel/Primitives/AudioTrackAsset.h"
#include "Src/Diorel/Primitives/Audio.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

// Throws when the scene or the system is missing, so the reference it returns is always valid for
// the caller to use at once.
Infrastructure::AudioChainSystem& StreamPlayerComponent::chain() const {
    Scene* scene = getScene();
    if (!scene || !servicesOf(scene)->getSystem<Infrastructure::AudioChainSystem>())
        throw Exception("[StreamPlayerComponent] No AudioChainSystem");
    return *servicesOf(scene)->getSystem<Infrastructure::AudioChainSystem>();
}

// The counterpart of chain() that does not throw. Teardown asks here first, because at that point
// the scene, the system or the player may already be gone.
bool StreamPlayerComponent::hasPlayer() const {
    Scene* scene = getScene();
    return scene && servicesOf(scene)->getSystem<Infrastructure::AudioChainSystem>() &&
           servicesOf(scene)->getSystem<Infrastructure::AudioChainSystem>()->hasStreamPlayer(this);
}

void StreamPlayerComponent::requireAsset() const {
    if (!asset_)
        throw Exception("[StreamPlayerComponent] AudioTrackAsset is empty");
}

// The source exists from the first successful setAudioTrack on, so this passes even while spatial
// audio is switched off.
void StreamPlayerComponent::checkForVirtualSoundSource() const {
    if (!source_)
        throw Exception("[StreamPlayerComponent] VirtualSoundSource is not enabled");
}

Audio::VirtualSoundSource& StreamPlayerComponent::source() const {
    checkForVirtualSoundSource();
    return *source_;
}

void StreamPlayerComponent::setAudioTrack(const std::shared_ptr<Primitives::AudioTrackAsset>& asset) {
    if (!asset)
        throw Exception("[StreamPlayerComponent] Cannot set track asset ");
    // Compares pointers, not contents. Setting the current asset again therefore leaves playback
    // and the effect settings untouched.
    if (asset == asset_)
        return;
    // After a failed track there is no player to tear down.
    if (asset_ && hasPlayer()) {
        // Stop and reset come before the new player is created, since the system keeps one player
        // per component.
        chain().streamPlayerStop(this);
        chain().resetStreamPlayer(this);
    }
    asset_ = asset;
    std::shared_ptr<Primitives::AudioTrack> track = asset->acquire();
    track_ = track ? track->shared_from_this() : nullptr;
    if (!track_)
        throw Exception("[StreamPlayerComponent] Cannot get track");
    chain().createStreamPlayer(this, track_->getFileName());
    // Starts from default settings; nothing is taken over from the previous source.
    source_ = std::make_shared<Audio::VirtualSoundSource>();
}

void StreamPlayerComponent::play(int loops) {
    requireAsset();
    chain().streamPlayerPlay(this, loops);
}

void StreamPlayerComponent::stop(bool) {
    requireAsset();
    chain().streamPlayerStop(this);
}

// The result reports only that the request was passed on: it is true whenever nothing throws, and
// resume does the same.
bool StreamPlayerComponent::pause() {
    requireAsset();
    chain().streamPlayerPause(this);
    return true;
}

bool StreamPlayerComponent::resume() {
    requireAsset();
    chain().streamPlayerResume(this);
    return true;
}

bool StreamPlayerComponent::isPlaying() const {
    requireAsset();
    return chain().streamPlayerIsPlaying(this);
}

bool StreamPlayerComponent::isPaused() const {
    requireAsset();
    return chain().streamPlayerIsPaused(this);
}

float StreamPlayerComponent::getPosition() const {
    requireAsset();
    return chain().streamPlayerGetPosition(this);
}

void StreamPlayerComponent::setPosition(float seconds) {
    requireAsset();
    chain().streamPlayerSetPosition(this, seconds);
}

float StreamPlayerComponent::getDuration() const {
    requireAsset();
    return chain().streamPlayerGetDuration(this);
}

float StreamPlayerComponent::getVolume() const {
    requireAsset();
    return chain().streamPlayerGetVolume(this);
}

void StreamPlayerComponent::setVolume(float volume) {
    requireAsset();
    chain().streamPlayerSetVolume(this, volume);
}

void StreamPlayerComponent::setChannelVolume(int channel, float volume) {
    requireAsset();
    chain().streamPlayerSetChannelVolume(this, channel, volume);
}

void StreamPlayerComponent::setFeatureFlags(int flags) {
    requireAsset();
    chain().setStreamPlayerFeatureFlags(this, flags);
}

void StreamPlayerComponent::setPan(float) { throw NotImplementedException(); }
float StreamPlayerComponent::getPan() const { throw NotImplementedException(); }

void StreamPlayerComponent::setSpatialAudioActive(bool active) {
    if (!source_)
        throw Exception("[StreamPlayerComponent] VirtualSoundSource is not created");
    spatial_ = active;
    // Switching off deactivates the source but does not remove the callback, which is installed
    // for both values of active.
    source_->setActive(active);
    if (!track_)
        return;
    // The player keeps the source alive for as long as it holds the callback.
    chain().streamPlayerSetProcessCallback(
        this, [source = source_](std::int16_t* samples, std::size_t count, std::size_t size) {
            // Works on the captured source and never on the component, so the callback stays valid
            // when setAudioTrack replaces source_ or the component goes away.
            source->processAudioChunk(samples, count, size);
        });
}

void StreamPlayerComponent::onUpdate() {
    if (!spatial_)
        return;
    Scene* scene = getScene();
    auto* system = scene ? servicesOf(scene)->getSystem<Infrastructure::AudioSystem>() : nullptr;
    auto* listener = system ? system->getAudioListenerComponent() : nullptr;
    // Both transforms are needed for a relative placement; without a listener the source simply
    // keeps its last position and rotation.
    if (!listener || !getTransform() || !listener->getTransform())
        return;
    const auto placement = placeRelativeToListener(*getTransform(), *listener->getTransform());
    if (!source_)
        return;
    // The time since the last frame goes along with the position; a scene without a time object
    // passes 0.
    source_->setPosition(placement.position,
                         servicesOf(scene)->getTime() ? servicesOf(scene)->getTime()->delta() : 0.0f);
    source_->setRotation(placement.facingAngle);
}

// The player survives, so play can be called again after the component is enabled; nothing here
// resumes it automatically.
void StreamPlayerComponent::onDisabled() {
    if (track_ && hasPlayer())
        chain().streamPlayerStop(this);
}

void StreamPlayerComponent::onDestroy() {
    // The system keys players by this address, so the entry must go before the component does. The
    // guard avoids the exception chain() would throw during teardown.
    if (track_ && hasPlayer())
        chain().resetStreamPlayer(this);
    track_.reset();
}

}  // namespace BV::Diorel::Components
