#pragma once
// The scene's access to the engine's audio processing: it owns the scene's
// chain sub-processor on the engine's audio processor, arbitrates the effect
// parameters several effect components set (the newest setter wins; a
// withdrawn one falls back to the next newest, then to 0) and maps stream
// player components to the sub-processor's players. Every call into the
// sub-processor holds the audio processor's mutex.

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Audio/AudioProcessor/AudioChainSubProcessor.h"
#include "Src/Audio/AudioProcessor/AudioSubProcessorWrapper.h"

namespace BV::Audio {
class AudioProcessor;
}

namespace BV::Diorel::Components {
class AudioEffectComponent;
class StreamPlayerComponent;
}  // namespace BV::Diorel::Components

namespace BV::Diorel::Infrastructure {

class AudioChainSystem final : public ISceneSystem {
public:
    using Entry = std::pair<Components::AudioEffectComponent*, float>;
    using Entries = std::list<Entry>;

    // Registers on the lens effect's audio processor; an effect without one throws
    // "[AudioChainSystem] Can not get audio processor \n". A lens context made from
    // settings alone has no host: its chain stands alone on a processor of its own.
    explicit AudioChainSystem(Scene* scene);
    ~AudioChainSystem() override;
    std::string_view systemName() const override { return "AudioChainSystem"; }

    void setParameter(Components::AudioEffectComponent* component, int id, float value);
    void removeComponent(Components::AudioEffectComponent* component);
    float getParameter(int id) const;
    float getDefaultValue(int) const { return 0.0f; }
    // True when the chain runs on the engine's audio processor.
    bool isOnEngineProcessor() const { return !ownProcessor_; }
    bool empty() const { return parameters_.empty(); }
    void clear();
    Entries::iterator eraseUpdatesFromGivenComponent(Components::AudioEffectComponent* component, Entries& entries);

    // A player for the component (its previous one, if any, is reset first); the
    // host's speaker output factory is required (BV::NotImplementedException).
    void createStreamPlayer(const Components::StreamPlayerComponent* component, const std::string& path);
    bool hasStreamPlayer(const Components::StreamPlayerComponent* component) const {
        return players_.count(component) != 0;
    }
    void resetStreamPlayer(const Components::StreamPlayerComponent* component);
    void onRecordingStarted();
    void onRecordingStopped();

    // Out of range (std::out_of_range) for a component without a player.
    void streamPlayerOpen(const Components::StreamPlayerComponent* c, const std::string& path);
    void streamPlayerPlay(const Components::StreamPlayerComponent* c, int loops);
    void streamPlayerPause(const Components::StreamPlayerComponent* c);
    void streamPlayerStop(const Components::StreamPlayerComponent* c);
    void streamPlayerResume(const Components::StreamPlayerComponent* c);
    bool streamPlayerIsPaused(const Components::StreamPlayerComponent* c);
    bool streamPlayerIsPlaying(const Components::StreamPlayerComponent* c);
    float streamPlayerGetPosition(const Components::StreamPlayerComponent* c);
    float streamPlayerGetDuration(const Components::StreamPlayerComponent* c);
    float streamPlayerGetVolume(const Components::StreamPlayerComponent* c);
    void streamPlayerSetPosition(const Components::StreamPlayerComponent* c, float seconds);
    void streamPlayerSetVolume(const Components::StreamPlayerComponent* c, float volume);
    void streamPlayerSetChannelVolume(const Components::StreamPlayerComponent* c, int channel, float volume);
    void streamPlayerSetProcessCallback(const Components::StreamPlayerComponent* c, Audio::ProcessCallback callback);
    void setStreamPlayerFeatureFlags(const Components::StreamPlayerComponent* c, int flags);

    // The parameter table, for tests: id to its contributions, oldest first.
    const std::unordered_map<int, Entries>& getParameterTable() const { return parameters_; }

private:
    template <class F>
    decltype(auto) withPlayer(const Components::StreamPlayerComponent* c, F&& function);

    Scene* scene_;
    std::shared_ptr<Audio::AudioProcessor> ownProcessor_;
    std::shared_ptr<Audio::AudioSubProcessorWrapper<Audio::AudioChainSubProcessor>> subProcessor_;
    std::unordered_map<int, Entries> parameters_;
    std::unordered_map<const Components::StreamPlayerComponent*, int> players_;
};

}  // namespace BV::Diorel::Infrastructure
