/*
 * Drives one track through the scene's audio system and keeps a state machine on top of the host's
 * playback. Playback calls run reinitializeTrackOnUpdate, which keeps handle_ and openTrack_ in
 * step with the asset, and then send their commands by handle_. state_ decides what a call may do.
 * A stop is complete when the host's end report reaches onPlaybackFinishedHandler, which also
 * starts a play that was waiting for it. Fades advance in onUpdate from fadeStart_ and the two
 * fade volumes, while volumeLevel_ keeps the level to return to afterwards.
 */
#include "Src/Diorel/Components/Audio/AudioComponent.h"

#include <chrono>
#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Components/Audio/AudioEffectComponent.h"
#include "Src/Diorel/Components/Audio/internal/ListenerPlacement.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Infrastructure/AudioSystem.h"
#include "Src/Diorel/Primitives/AudioTrackAsset.h"
#include "Src/Diorel/Primitives/Audio.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
constexpr Serialization::Key VOLUME("volume");
constexpr Serialization::Key AUTO_PLAY("autoPlay");
constexpr std::string_view TRACK_TYPE = "Asset.AudioTrackAsset";
constexpr const char* EMPTY_ASSET = "[AudioComponent] AudioTrackAsset is empty";

// Shared by all components. Swapping clocks during a fade would compare a fadeStart_ from one
// clock with a time from the other.
AudioComponent::MonotonicNow monotonicNow = nullptr;

void warnOutOfRange(float value, float low, float high) {
    BV_LOG_WARNING("[AudioComponent] Input value is out of range: %f! Try: [%f .. %f]\n", static_cast<double>(value),
                   static_cast<double>(low), static_cast<double>(high));
}
}  // namespace

void AudioComponent::setMonotonicClockForTesting(MonotonicNow now) { monotonicNow = now; }

// Nanoseconds, which fadeProgress divides by 1e9. A wall clock could be set back and make a fade
// run backwards; the steady clock cannot.
std::int64_t AudioComponent::now() {
    if (monotonicNow)
        return monotonicNow();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AudioComponent::AudioComponent() = default;
AudioComponent::AudioComponent(const BV::uid& id) : Component(id) {}
AudioComponent::~AudioComponent() = default;

bool AudioComponent::isOfType(std::string_view name) const {
    return name == typeNameString || Component::isOfType(name);
}

// Null while the component has no scene, so callers test the result before use.
Infrastructure::AudioSystem* AudioComponent::audioSystem() const {
    Scene* scene = getScene();
    return scene ? servicesOf(scene)->getSystem<Infrastructure::AudioSystem>() : nullptr;
}

// Guards the playback calls, which throw without an asset. The lifecycle hooks test asset_
// themselves and return quietly.
void AudioComponent::requireAsset() const {
    if (!asset_)
        throw Exception(EMPTY_ASSET);
}

// The states in which the volume belongs to the caller. In the others setVolume, setPan and the
// fade time setters change nothing.
bool AudioComponent::inLevelState() const {
    return state_ == State::Stopped || state_ == State::Paused || state_ == State::Playing;
}

// Leaves volumeLevel_ alone, so the steps of a fade can pass through here without losing the level
// to restore.
void AudioComponent::sendVolume(float volume) {
    if (auto* system = audioSystem())
        system->setVolume(handle_, volume);
}

// A changed track closes the old handle and drops state_ to Stopped before the new one is opened.
// If the asset gives no track and none was open, both pointers are null and the call returns
// quietly; the exception is for an open track that has gone.
void AudioComponent::reinitializeTrackOnUpdate() {
    if (!asset_)
        return;
    std::shared_ptr<Primitives::AudioTrack> track = asset_->acquire();
    if (track == openTrack_)
        return;
    auto* system = audioSystem();
    if (handle_ != Infrastructure::AudioSystem::NO_TRACK) {
        if (system)
            system->close(handle_);
        handle_ = Infrastructure::AudioSystem::NO_TRACK;
    }
    // Cleared before the throw below, so the next call finds null on both sides and returns
    // instead of throwing again.
    openTrack_.reset();
    state_ = State::Stopped;
    if (!track)
        throw Exception("[AudioComponent] AudioTrack is empty");
    openTrack_ = track->shared_from_this();

    // The host reports on a thread of its own: the report waits on the scene's
    // event manager and is handled on the scene's thread, if the component
    // still exists then.
    std::weak_ptr<Serialization::SerializableWithUID> self(shared_from_this());
    // Stays empty without a scene or an event manager, and end reports are then dropped.
    std::weak_ptr<Events::EventManager> manager;
    if (Scene* scene = getScene(); scene && servicesOf(scene)->getEventManager())
        manager = servicesOf(scene)->getEventManager()->weak_from_this();
    // Runs on the host's thread, so it touches no component state and just queues work. The weak
    // pointers keep this callback from prolonging the life of the component or the manager.
    DiorelAudioDelegate::Completion onFinished = [self, manager](Handle handle, bool error) {
        auto events = manager.lock();
        if (!events)
            return;
        events->addCallback([self, handle, error]() {
            auto owner = self.lock();
            auto* component = dynamic_cast<AudioComponent*>(owner.get());
            if (!component || component->isDestroyed())
                return;
            // The handler throws when the host reports an error. Standard exceptions are logged
            // here rather than passed up to the event manager.
            try {
                component->onPlaybackFinishedHandler(handle, error);
            } catch (const std::exception& e) {
                BV_LOG_ERROR("%s\n", e.what());
            }
        });
    };
    handle_ = system ? system->open(openTrack_, std::move(onFinished)) : Infrastructure::AudioSystem::NO_TRACK;
    // Also reached when there is no system, so the call below can use the pointer unchecked.
    // Forgetting openTrack_ makes the next call try to open the track again.
    if (handle_ == Infrastructure::AudioSystem::NO_TRACK) {
        openTrack_.reset();
        return;
    }
    // The volume level (the scene file's "volume" among others) is the host's from the start.
    system->setVolume(handle_, volumeLevel_);
}

void AudioComponent::setAudioTrack(const std::shared_ptr<Primitives::AudioTrackAsset>& asset) {
    // Without a scene there is no version to test and an empty asset is accepted. In a scene,
    // version 65 is refused and 66 accepted.
    if (!asset && getScene() && servicesOf(getScene())->getExporterCoreVersion() <= EMPTY_TRACK_REFUSED_UP_TO)
        throw Exception(EMPTY_ASSET);
    // The old track is closed even when the same asset is set again, so playback does not carry on
    // across this call.
    if (asset_)
        resetCurrentTrack();
    asset_ = asset;
    reinitializeTrackOnUpdate();
}

// Used by read when the reference holds no track asset. Unlike setAudioTrack with null, it does
// not look at the exporter version and so cannot refuse.
void AudioComponent::clearTrack() {
    if (asset_)
        resetCurrentTrack();
    asset_.reset();
    state_ = State::Stopped;
}

// Both fields must go together: a leftover openTrack_ would equal the asset's track, and
// reinitializeTrackOnUpdate would not open it again. state_ is left to the caller.
void AudioComponent::resetCurrentTrack() {
    if (auto* system = audioSystem())
        system->close(handle_);
    handle_ = Infrastructure::AudioSystem::NO_TRACK;
    openTrack_.reset();
}

// Starts at once when Stopped; otherwise the sound must end first. From Playing, stop(false) gives
// Stopping, this sets PlayPending and returns, and the end report calls play(pendingLoops_). Calls
// made while pending keep the last value: play(1) and then play(3) start one playback with 3.
void AudioComponent::play(int loops) {
    requireAsset();
    switch (state_) {
        case State::Stopping:
            state_ = State::PlayPending;
            pendingLoops_ = loops;
            return;
        case State::PlayPending: pendingLoops_ = loops; return;
        case State::Stopped: break;
        default:
            stop(false);
            if (state_ != State::Stopped) {
                state_ = State::PlayPending;
                pendingLoops_ = loops;
                return;
            }
            break;
    }
    if (fadeInTime_ > MIN_FADE_IN) {
        state_ = State::FadingIn;
        // Read before the volume goes to 0 below, since this level is both the target of the fade
        // and the one restored later.
        const float volume = getVolume();
        volumeLevel_ = fadeEndVolume_ = volume;
        fadeStartVolume_ = 0.0f;
        reinitializeTrackOnUpdate();
        // Must follow the opening of the track, which sends volumeLevel_: in the other order the
        // sound would start at full level.
        sendVolume(0.0f);
        fadeStart_ = now();
    } else {
        state_ = State::Playing;
        fadeStartVolume_ = fadeEndVolume_ = 0.0f;
    }
    reinitializeTrackOnUpdate();
    if (auto* system = audioSystem())
        system->play(handle_, loops);
}

// Stopping is set after the reinitialize call, which may itself set Stopped, and lasts until the
// end report arrives.
void AudioComponent::stopNow() {
    reinitializeTrackOnUpdate();
    state_ = State::Stopping;
    if (auto* system = audioSystem())
        system->stop(handle_);
}

// A paused sound stops at once even if a fade is asked for. A plain stop in PlayPending puts
// Stopping in its place, which drops the waiting play.
void AudioComponent::stop(bool fade) {
    requireAsset();
    switch (state_) {
        case State::Stopped:
        case State::Stopping: return;
        case State::Paused:
        case State::PausedFadingOut:
        case State::PausedFadingIn: stopNow(); return;
        default: break;
    }
    if (!fade) {
        stopNow();
        return;
    }
    // A fade-in cut short at 0.2 on its way to 0.8 fades out from 0.2, while volumeLevel_ stays
    // 0.8 for the next playback. In Playing the host's volume is the full level, so both fields
    // take it.
    if (state_ == State::FadingIn)
        fadeStartVolume_ = getVolume();
    else if (state_ == State::Playing)
        volumeLevel_ = fadeStartVolume_ = getVolume();
    state_ = State::FadingOut;
    fadeEndVolume_ = 0.0f;
    fadeStart_ = now();
}

bool AudioComponent::pause() {
    requireAsset();
    switch (state_) {
        case State::Playing: state_ = State::Paused; break;
        // The level reached becomes the new start, because resume restarts the clock. A 2 s
        // fade-in to 0.8 paused at 0.2 later goes from 0.2 to 0.8 over a full 2 s.
        case State::FadingIn:
            state_ = State::PausedFadingIn;
            fadeStartVolume_ = getVolume();
            break;
        case State::FadingOut:
            state_ = State::PausedFadingOut;
            fadeStartVolume_ = getVolume();
            break;
        default: return false;
    }
    reinitializeTrackOnUpdate();
    auto* system = audioSystem();
    // The result is the host's answer; state_ has already moved, whatever it is.
    return system && system->pause(handle_);
}

bool AudioComponent::resume() {
    requireAsset();
    switch (state_) {
        case State::Paused: state_ = State::Playing; break;
        case State::PausedFadingIn:
            state_ = State::FadingIn;
            // Restarted so that the time spent paused does not count as fade progress.
            fadeStart_ = now();
            break;
        case State::PausedFadingOut:
            state_ = State::FadingOut;
            fadeStart_ = now();
            break;
        default: BV_LOG_WARNING("[AudioComponent] Can't resume in %d state\n", static_cast<int>(state_)); return false;
    }
    reinitializeTrackOnUpdate();
    auto* system = audioSystem();
    return system && system->resume(handle_);
}

bool AudioComponent::isPlaying() const {
    requireAsset();
    auto* system = audioSystem();
    return system && system->isPlaying(handle_);
}

// Goes by state_, where isPlaying asks the host.
bool AudioComponent::isPaused() const {
    requireAsset();
    return state_ == State::Paused || state_ == State::PausedFadingOut || state_ == State::PausedFadingIn;
}

// Like the other getters of host values, gives 0 when there is no audio system.
float AudioComponent::getPosition() const {
    requireAsset();
    auto* system = audioSystem();
    return system ? system->getPosition(handle_) : 0.0f;
}

void AudioComponent::setPosition(float seconds) {
    requireAsset();
    reinitializeTrackOnUpdate();
    if (auto* system = audioSystem())
        system->setPosition(handle_, seconds);
}

float AudioComponent::getDuration() const {
    requireAsset();
    auto* system = audioSystem();
    return system ? system->getDuration(handle_) : 0.0f;
}

float AudioComponent::getVolume() const {
    requireAsset();
    auto* system = audioSystem();
    return system ? system->getVolume(handle_) : 0.0f;
}

void AudioComponent::setVolume(float volume) {
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(volume >= 0.0f && volume <= 1.0f)) {
        warnOutOfRange(volume, 0.0f, 1.0f);
        return;
    }
    requireAsset();
    // Ignored without a warning during a fade, whose next step would overwrite the value anyway.
    if (!inLevelState())
        return;
    // Stored first, as a track opened by the next call starts at volumeLevel_.
    volumeLevel_ = volume;
    reinitializeTrackOnUpdate();
    sendVolume(volume);
}

float AudioComponent::getPan() const {
    requireAsset();
    auto* system = audioSystem();
    return system ? system->getPan(handle_) : 0.0f;
}

// The pan is kept by the host alone: opening a track sends volumeLevel_ but no pan.
void AudioComponent::setPan(float pan) {
    if (!(pan >= -1.0f && pan <= 1.0f)) {
        warnOutOfRange(pan, -1.0f, 1.0f);
        return;
    }
    requireAsset();
    if (!inLevelState())
        return;
    reinitializeTrackOnUpdate();
    if (auto* system = audioSystem())
        system->setPan(handle_, pan);
}

// The limit is -0.001, so 0 passes: play takes a fade-in time up to 0.001 as no fade, and
// doFadeOut ends at once for a time not above 0. Refusing changes outside the level states keeps
// the length of a running fade constant.
bool AudioComponent::checkFadeTimeArg(float seconds) const {
    // NaN is refused too: a fade of no length in time never ends.
    if (!(seconds >= MIN_FADE_TIME)) {
        BV_LOG_WARNING("[AudioComponent] Input value is out of range: %f! Try: N >= %f\n", static_cast<double>(seconds),
                       static_cast<double>(MIN_FADE_IN));
        return false;
    }
    if (!inLevelState()) {
        BV_LOG_WARNING("[AudioComponent] Can't change this property in fade states\n");
        return false;
    }
    return true;
}

void AudioComponent::setFadeInTime(float seconds) {
    if (checkFadeTimeArg(seconds))
        fadeInTime_ = seconds;
}

void AudioComponent::setFadeOutTime(float seconds) {
    if (checkFadeTimeArg(seconds))
        fadeOutTime_ = seconds;
}

// The fraction of the fade that has passed, not capped at 1. With 500000000 ns gone and a fadeTime
// of 2, it is 0.5 / 2 = 0.25.
float AudioComponent::fadeProgress(float fadeTime) const {
    return static_cast<float>(now() - fadeStart_) / 1e9f / fadeTime;
}

// The divisor is above 0.001 here: play tests it before entering FadingIn, and the setter refuses
// changes until the fade is over.
void AudioComponent::doFadeIn() {
    const float progress = fadeProgress(fadeInTime_);
    reinitializeTrackOnUpdate();
    if (progress >= 1.0f) {
        // Lands on the exact level, since the last frame may come well after progress 1.
        sendVolume(volumeLevel_);
        state_ = State::Playing;
        fadeStartVolume_ = fadeEndVolume_ = 0.0f;
        return;
    }
    sendVolume(progress * (fadeEndVolume_ - fadeStartVolume_) + fadeStartVolume_);
}

void AudioComponent::doFadeOut() {
    // A fade-out of no length (or a negative one, which would never get there) ends now.
    const float progress = fadeOutTime_ > 0.0f ? fadeProgress(fadeOutTime_) : 1.0f;
    if (progress >= 1.0f) {
        // The volume is restored by the end report and not here, where the sound could still be
        // heard.
        stop(false);
        return;
    }
    reinitializeTrackOnUpdate();
    // Fading out from 0.8, progress 0.25 gives 0.25 * (0 - 0.8) + 0.8 = 0.6.
    sendVolume(progress * (fadeEndVolume_ - fadeStartVolume_) + fadeStartVolume_);
}

// Skips the range and state checks and does not store the value, so resetVolumeLevel can undo it.
void AudioComponent::setSystemVolume(float volume) {
    requireAsset();
    reinitializeTrackOnUpdate();
    sendVolume(volume);
}

void AudioComponent::resetVolumeLevel() {
    fadeStartVolume_ = fadeEndVolume_ = 0.0f;
    requireAsset();
    reinitializeTrackOnUpdate();
    sendVolume(volumeLevel_);
}

void AudioComponent::onUpdate() {
    if (!asset_)
        return;
    reinitializeTrackOnUpdate();
    auto* system = audioSystem();
    // In a level state the gain replaces volumeLevel_. During a fade setVolume and setPan return
    // early, which leaves the volume to the fade step below.
    if (spatial_ && system && system->getAudioListenerComponent() && getTransform()) {
        const auto placement =
            placeRelativeToListener(*getTransform(), *system->getAudioListenerComponent()->getTransform());
        source_.setPosition(placement.position.x, placement.position.y, placement.position.z);
        source_.setRotation(placement.facingAngle);
        setVolume(source_.getGain());
        setPan(source_.getPan());
    }
    if (state_ == State::FadingOut)
        doFadeOut();
    else if (state_ == State::FadingIn)
        doFadeIn();
}

void AudioComponent::onStart() {
    if (!asset_ || !autoPlay_)
        return;
    reinitializeTrackOnUpdate();
    play(-1);
}

// No fade here, as its steps depend on further onUpdate calls.
void AudioComponent::onDisabled() {
    if (asset_)
        stop(false);
}

void AudioComponent::onDestroy() {
    if (asset_)
        resetCurrentTrack();
}

// TurnedOff marks the coming end report, so that the handler restores the volume but does not call
// onFinish_.
void AudioComponent::onTurnOff() {
    if (!asset_ || state_ == State::Stopped)
        return;
    state_ = State::TurnedOff;
    if (auto* system = audioSystem())
        system->stop(handle_);
}

void AudioComponent::onPlaybackFinishedHandler(Handle handle, bool error) {
    if (!asset_)
        return;
    // Tested before the handle, so an error is reported for a track that is already closed as
    // well.
    if (error)
        throw Exception("[AudioComponent] onPlaybackFinished called with error");
    // A late report from a track closed or replaced since must not end the current playback.
    if (handle != handle_)
        return;
    if (state_ == State::PlayPending) {
        // Needed before play, which in PlayPending would just store the loops and wait again.
        state_ = State::Stopped;
        play(pendingLoops_);
        return;
    }
    if (state_ != State::TurnedOff)
        state_ = State::Stopped;
    fadeStartVolume_ = fadeEndVolume_ = 0.0f;
    reinitializeTrackOnUpdate();
    // After a fade-out the host's volume is near 0; this brings it back for the next playback.
    sendVolume(volumeLevel_);
    if (state_ == State::TurnedOff) {
        state_ = State::Stopped;
        return;
    }
    // Comes last, with state_ already Stopped, so the callback can call play and start at once.
    if (onFinish_ && !isDestroyed() && isEnabled())
        onFinish_(std::static_pointer_cast<AudioComponent>(shared_from_this()));
}

void AudioComponent::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
    // The reference may be resolved after read returns, so the callback holds the component weakly
    // and checks that it still exists.
    std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    context->readGenericReference(
        serializeAudioTrackProperty,
        [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            auto component = std::dynamic_pointer_cast<AudioComponent>(self.lock());
            if (!component)
                return;
            if (auto asset = std::dynamic_pointer_cast<Primitives::AudioTrackAsset>(object))
                component->setAudioTrack(asset);
            else
                component->clearTrack();
        },
        TRACK_TYPE);
    volumeLevel_ = context->readFloat(VOLUME, 1.0f);
    // If the callback above has already opened the track, it did so with the earlier level. A
    // track opened later gets the new one on opening.
    if (handle_ != Infrastructure::AudioSystem::NO_TRACK)
        sendVolume(volumeLevel_);
    autoPlay_ = context->readBool(AUTO_PLAY, false);
}

// Fade times, pan and spatial settings are not written, so they have their defaults after loading.
void AudioComponent::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
    context->writeReferenceGeneric(
        serializeAudioTrackProperty,
        std::shared_ptr<Serialization::SerializableWithUID>(asset_ ? asset_->shared_from_this() : nullptr), TRACK_TYPE);
    context->writeFloat(VOLUME, volumeLevel_);
    context->writeBool(AUTO_PLAY, autoPlay_);
}

Component* AudioComponent::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new AudioComponent(copyUid(context));
    registerCopy(target, clone);
    // Fills the field directly instead of calling setAudioTrack, so copying opens no track; the
    // clone's first reinitializeTrackOnUpdate does.
    if (context && asset_)
        context->copyReference(asset_, clone->asset_);
    else
        clone->asset_ = asset_;
    return clone;
}

// Needs an asset, because the getters used here throw without one. The volume shown is the host's
// current one, which differs from volumeLevel_ during a fade.
std::string AudioComponent::toString() const {
    const float volume = getVolume();
    return Component::toString() + ", volume: " + NumberText::fixed(volume) +
           ", duration: " + NumberText::fixed(getDuration()) + ", fadeInTime: " + NumberText::fixed(fadeInTime_) +
           ", fadeOutTime: " + NumberText::fixed(fadeOutTime_) + ", position: " + NumberText::fixed(getPosition());
}

}  // namespace BV::Diorel::Components
