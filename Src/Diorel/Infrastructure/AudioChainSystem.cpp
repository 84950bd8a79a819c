/*
 * Connects effect and stream player components to one chain sub-processor, which the constructor
 * creates and the other calls reach through withLock. Effect values pass through a per-id list of
 * contributions whose last entry is the value in force, so withdrawing a component can bring an
 * earlier value back. Player calls translate the component pointer into the integer id the
 * sub-processor gave out, so createStreamPlayer has to come before them. The lock covers the
 * sub-processor only: both maps are read and changed outside it, so calls on one system must not
 * overlap.
 */
#include "Src/Diorel/Infrastructure/AudioChainSystem.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Audio/AudioProcessor/AudioProcessor.h"

namespace BV::Diorel::Infrastructure {

AudioChainSystem::AudioChainSystem(Scene* scene) : scene_(scene) {
    // The conditional yields a temporary, which this const reference keeps alive until the
    // constructor ends. A null scene gives a null context and so takes the standalone branch
    // below.
    const auto& context = scene ? servicesOf(scene)->getLensContext() : nullptr;
    std::shared_ptr<Audio::AudioProcessor> processor;
    if (context && context->delegates) {
        // A lens effect of the host: its audio processor is required.
        processor = context->delegates->getAudioProcessorDelegate().lock();
        if (!processor)
            throw Exception("[AudioChainSystem] Can not get audio processor \n");
    } else {
        // A context made from settings alone (a lens writer, a tool) has no host to ask:
        // its chain takes parameters and players but hears no host audio.
        ownProcessor_ = std::make_shared<Audio::AudioProcessor>();
        // The local pointer ends with the constructor, so the member is what keeps the standalone
        // processor alive. It stays null on the host branch, which is what isOnEngineProcessor
        // tests.
        processor = ownProcessor_;
    }
    subProcessor_ = processor->createSubProcessor<Audio::AudioChainSubProcessor>();
}

// Members go in reverse order of declaration, so the sub-processor's handle is released before the
// standalone processor.
AudioChainSystem::~AudioChainSystem() = default;

// Dropping the component's old entry before appending keeps one entry per component and moves a
// repeated setter to the back. If A sets 0.3, B sets 0.7 and A then sets 0.5, the list is B 0.7, A
// 0.5; removing A sends 0.7 again, and removing B after that sends 0.
void AudioChainSystem::setParameter(Components::AudioEffectComponent* component, int id, float value) {
    Entries& entries = parameters_[id];
    entries.remove_if([component](const Entry& entry) { return entry.first == component; });
    subProcessor_->withLock([id, value](Audio::AudioChainSubProcessor& s) { s.setParameter(id, value); });
    entries.emplace_back(component, value);
}

// Walks every id, because the table is not indexed by component. Ids the component never set are
// sent their current value again, and the lock is taken once per id, not once for the whole walk.
void AudioChainSystem::removeComponent(Components::AudioEffectComponent* component) {
    for (auto it = parameters_.begin(); it != parameters_.end();) {
        Entries& entries = it->second;
        entries.remove_if([component](const Entry& entry) { return entry.first == component; });
        const int id = it->first;
        const float value = entries.empty() ? getDefaultValue(id) : entries.back().second;
        subProcessor_->withLock([id, value](Audio::AudioChainSubProcessor& s) { s.setParameter(id, value); });
        // An id without contributors leaves the table, so empty() means that no component holds a
        // parameter. erase returns the next valid iterator, which is why the loop header does not
        // advance.
        it = entries.empty() ? parameters_.erase(it) : std::next(it);
    }
}

// Asks the sub-processor, not the table, so an id that no component has set is answered too.
float AudioChainSystem::getParameter(int id) const {
    return subProcessor_->withLock([id](Audio::AudioChainSubProcessor& s) { return s.getParameter(id); });
}

// Drops all contributions at once, with no fallback value sent per id as removeComponent does.
void AudioChainSystem::clear() {
    parameters_.clear();
    subProcessor_->withLock([](Audio::AudioChainSubProcessor& s) { s.clear(); });
}

AudioChainSystem::Entries::iterator AudioChainSystem::eraseUpdatesFromGivenComponent(
    Components::AudioEffectComponent* component, Entries& entries) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->first == component) {
            entries.erase(it);
            // erase has invalidated the iterator, so the loop must end before its increment. One
            // match is enough for lists built by setParameter.
            break;
        }
    return entries.end();
}

void AudioChainSystem::createStreamPlayer(const Components::StreamPlayerComponent* component, const std::string& path) {
    if (!component)
        return;
    // A component has one player: the one it had goes first, or it would play on unreachable.
    if (players_.count(component))
        resetStreamPlayer(component);
    // Stays empty when there is no host to ask, and is passed on like that.
    std::weak_ptr<Audio::ISpeakerOutputFactory> factory;
    const auto& context = scene_ ? servicesOf(scene_)->getLensContext() : nullptr;
    if (context && context->delegates)
        factory = context->delegates->getSpeakerOutputFactory();
    const int id = subProcessor_->withLock(
        [&factory, &path](Audio::AudioChainSubProcessor& s) { return s.createStreamPlayer(factory, path); });
    // Recorded only after creation has returned. If creation throws, the component has no player
    // at all, since its earlier one is already reset.
    players_[component] = id;
}

// Throws std::out_of_range for a component without a player, so callers that are unsure ask
// hasStreamPlayer first. The map is keyed by address and does not own the component: reset the
// player before the component dies, or a new one at the same address would find the old id.
void AudioChainSystem::resetStreamPlayer(const Components::StreamPlayerComponent* component) {
    const int id = players_.at(component);
    subProcessor_->withLock([id](Audio::AudioChainSubProcessor& s) { s.resetStreamPlayer(id); });
    players_.erase(component);
}

void AudioChainSystem::onRecordingStarted() {
    subProcessor_->withLock([](Audio::AudioChainSubProcessor& s) { s.onRecordingStarted(); });
}

void AudioChainSystem::onRecordingStopped() {
    subProcessor_->withLock([](Audio::AudioChainSubProcessor& s) { s.onRecordingStopped(); });
}

// Looks the id up before taking the lock, so an unknown component throws without touching the
// sub-processor. The deduced return type passes the function's result through, and requires this
// definition to stand above its first use.
template <class F>
decltype(auto) AudioChainSystem::withPlayer(const Components::StreamPlayerComponent* c, F&& function) {
    const int id = players_.at(c);
    return subProcessor_->withLock([id, &function](Audio::AudioChainSubProcessor& s) { return function(s, id); });
}

// Keeps the existing player and its id, unlike createStreamPlayer, which replaces both.
void AudioChainSystem::streamPlayerOpen(const Components::StreamPlayerComponent* c, const std::string& path) {
    withPlayer(c, [&path](Audio::AudioChainSubProcessor& s, int id) { s.streamPlayerOpen(id, path); });
}
void AudioChainSystem::streamPlayerPlay(const Components::StreamPlayerComponent* c, int loops) {
    withPlayer(c, [loops](Audio::AudioChainSubProcessor& s, int id) { s.streamPlayerPlay(id, loops); });
}
void AudioChainSystem::streamPlayerPause(const Components::StreamPlayerComponent* c) {
    withPlayer(c, [](Audio::AudioChainSubProcessor& s, int id) { s.streamPlayerPause(id); });
}
void AudioChainSystem::streamPlayerStop(const Components::StreamPlayerComponent* c) {
    withPlayer(c, [](Audio::AudioChainSubProcessor& s, int id) { s.streamPlayerStop(id); });
}
void AudioChainSystem::streamPlayerResume(const Components::StreamPlayerComponent* c) {
    withPlayer(c, [](Audio::AudioChainSubProcessor& s, int id) { s.streamPlayerResume(id); });
}
bool AudioChainSystem::streamPlayerIsPaused(const Components::StreamPlayerComponent* c) {
    return withPlayer(c, [](Audio::AudioChainSubProcessor& s, int id) { return s.streamPlayerIsPaused(id); });
}
bool AudioChainSystem::streamPlayerIsPlaying(const Components::StreamPlayerComponent* c) {
    return withPlayer(c, [](Audio::AudioChainSubProcessor& s, int id) { return s.streamPlayerIsPlaying(id); });
}
float AudioChainSystem::streamPlayerGetPosition(const Components::StreamPlayerComponent* c) {
    return withPlayer(c, [](Audio::AudioChainSubProcessor& s, int id) { return s.streamPlayerGetPosition(id); });
}
float AudioChainSystem::streamPlayerGetDuration(const Components::StreamPlayerComponent* c) {
    return withPlayer(c, [](Audio::AudioChainSubProcessor& s, int id) { return s.streamPlayerGetDuration(id); });
}
float AudioChainSystem::streamPlayerGetVolume(const Components::StreamPlayerComponent* c) {
    return withPlayer(c, [](Audio::AudioChainSubProcessor& s, int id) { return s.streamPlayerGetVolume(id); });
}
// The setters pass positions, volumes and channels on as given; no range is checked here.
void AudioChainSystem::streamPlayerSetPosition(const Components::StreamPlayerComponent* c, float seconds) {
    withPlayer(c, [seconds](Audio::AudioChainSubProcessor& s, int id) { s.streamPlayerSetPosition(id, seconds); });
}
void AudioChainSystem::streamPlayerSetVolume(const Components::StreamPlayerComponent* c, float volume) {
    withPlayer(c, [volume](Audio::AudioChainSubProcessor& s, int id) { s.streamPlayerSetVolume(id, volume); });
}
void AudioChainSystem::streamPlayerSetChannelVolume(const Components::StreamPlayerComponent* c, int channel,
                                                    float volume) {
    withPlayer(c, [channel, volume](Audio::AudioChainSubProcessor& s, int id) {
        s.streamPlayerSetChannelVolume(id, channel, volume);
    });
}
void AudioChainSystem::streamPlayerSetProcessCallback(const Components::StreamPlayerComponent* c,
                                                      Audio::ProcessCallback callback) {
    // Capturing by reference lets the callback be moved on instead of copied. This relies on the
    // lambda running once, before withPlayer returns.
    withPlayer(c, [&callback](Audio::AudioChainSubProcessor& s, int id) {
        s.streamPlayerSetProcessCallback(id, std::move(callback));
    });
}
void AudioChainSystem::setStreamPlayerFeatureFlags(const Components::StreamPlayerComponent* c, int flags) {
    withPlayer(c, [flags](Audio::AudioChainSubProcessor& s, int id) { s.setStreamPlayerFeatureFlags(id, flags); });
}

}  // namespace BV::Diorel::Infrastructure
