#pragma once
// Plays one sound file of the lens through the host's audio delegate, by the
// handle the scene's audio system opened it under. On top of the host's
// playback: fades on a monotonic clock sent as volume changes once per frame,
// a play that waits for the end of an earlier stop, a finish callback queued
// on the scene's event manager, and a spatial gain and pan from the place
// relative to the scene's listener.
//
// The host reports the end of playback on any thread: the report is queued on
// the scene's event manager and handled on the scene's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Common/Serialization/SerializationKey.h"
#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Components/Audio/IAudioComponent.h"
#include "Src/Audio/Spatial/VirtualSoundSourceSimple.h"

namespace BV::Diorel::Primitives {
class AudioTrack;
}
namespace BV::Diorel::Infrastructure {
class AudioSystem;
}

namespace BV::Diorel::Components {

class AudioComponent final : public Component, public IAudioComponent {
public:
    static constexpr std::string_view typeNameString = "Component.AudioComponent";
    static int32_t getVisibility() { return 100; }
    // The stored key of the track, the first one read and written.
    static constexpr BV::Serialization::SerializationKey serializeAudioTrackProperty{"audiotrack"};
    // Lenses exported for this core version or earlier may not clear the track.
    static constexpr int32_t EMPTY_TRACK_REFUSED_UP_TO = 65;
    static constexpr float MIN_FADE_IN = 0.001f;
    static constexpr float MIN_FADE_TIME = -0.001f;

    enum class State : std::uint8_t {
        Stopped = 0,
        Stopping = 1,
        Paused = 2,
        Playing = 3,
        PlayPending = 4,
        FadingOut = 5,
        FadingIn = 6,
        PausedFadingOut = 7,
        PausedFadingIn = 8,
        TurnedOff = 9,
    };
    using Handle = std::int64_t;
    using FinishCallback = std::function<void(std::shared_ptr<AudioComponent>)>;
    // The fades' monotonic clock, in nanoseconds (null: the steady clock).
    using MonotonicNow = std::int64_t (*)();
    static void setMonotonicClockForTesting(MonotonicNow now);

    AudioComponent();
    explicit AudioComponent(const BV::uid& id);
    ~AudioComponent() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // The same asset and nothing else: defaults, no callback, no open track.
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string toString() const override;

    void setAudioTrack(const std::shared_ptr<Primitives::AudioTrackAsset>& asset) override;
    std::shared_ptr<Primitives::AudioTrackAsset> getAudioTrack() const override { return asset_; }
    void play(int loops) override;
    void stop(bool fade) override;
    bool pause() override;
    bool resume() override;
    bool isPlaying() const override;
    bool isPaused() const override;
    float getPosition() const override;
    void setPosition(float seconds) override;
    float getDuration() const override;
    void setVolume(float volume) override;
    float getVolume() const override;
    void setPan(float pan) override;
    float getPan() const override;

    void setFadeInTime(float seconds);
    void setFadeOutTime(float seconds);
    float getFadeInTime() const { return fadeInTime_; }
    float getFadeOutTime() const { return fadeOutTime_; }
    void setOnFinish(FinishCallback callback) { onFinish_ = std::move(callback); }

    void setSpatialAudioActive(bool active) override { spatial_ = active; }
    bool getSpatialAudioActive() const override { return spatial_; }
    void setDistanceEffectActive(bool on) override { source_.setDistanceEffectActive(on); }
    bool getDistanceEffectActive() const override { return source_.getDistanceEffectActive(); }
    void setDistanceEffectType(CurveType type) override { source_.setDistanceEffectType(type); }
    CurveType getDistanceEffectType() const override { return source_.getDistanceEffectType(); }
    void setDistanceEffectMinDistance(float v) override { source_.setDistanceEffectMinDistance(v); }
    float getDistanceEffectMinDistance() const override { return source_.getDistanceEffectMinDistance(); }
    void setDistanceEffectMaxDistance(float v) override { source_.setDistanceEffectMaxDistance(v); }
    float getDistanceEffectMaxDistance() const override { return source_.getDistanceEffectMaxDistance(); }
    void setDistanceEffectMaxAttenuation(float v) override { source_.setDistanceEffectMaxAttenuation(v); }
    float getDistanceEffectMaxAttenuation() const override { return source_.getDistanceEffectMaxAttenuation(); }
    void setPanEffectActive(bool on) override { source_.setPanEffectActive(on); }
    bool getPanEffectActive() const override { return source_.getPanEffectActive(); }
    void setPanEffectType(PanType type) override { source_.setPanEffectType(type); }
    PanType getPanEffectType() const override { return source_.getPanEffectType(); }
    void setPanEffectLevel(float v) override { source_.setPanEffectLevel(v); }
    float getPanEffectLevel() const override { return source_.getPanEffectLevel(); }
    void setDirectivityEffectActive(bool on) override { source_.setDirectivityEffectActive(on); }
    bool getDirectivityEffectActive() const override { return source_.getDirectivityEffectActive(); }
    void setDirectivityEffectShapeFactor(float v) override { source_.setDirectivityEffectShapeFactor(v); }
    float getDirectivityEffectShapeFactor() const override { return source_.getDirectivityEffectShapeFactor(); }
    void setDirectivityEffectShapeDecay(float v) override { source_.setDirectivityEffectShapeDecay(v); }
    float getDirectivityEffectShapeDecay() const override { return source_.getDirectivityEffectShapeDecay(); }

    void onUpdate() override;
    void onStart() override;
    void onDisabled() override;
    void onDestroy() override;
    void onTurnOff() override;

    // Opens the asset's track in the audio system when it is not the open one.
    void reinitializeTrackOnUpdate();
    void doFadeIn();
    void doFadeOut();
    // The end report of `handle`, on the scene's thread.
    void onPlaybackFinishedHandler(Handle handle, bool error);
    void setAutoPlay(bool autoPlay) { autoPlay_ = autoPlay; }
    bool getAutoPlay() const { return autoPlay_; }
    bool isPlaybackAvailable() const { return asset_ != nullptr; }
    void setSystemVolume(float volume);
    void resetVolumeLevel();
    void resetCurrentTrack();

    State getState() const { return state_; }
    Handle getHandle() const { return handle_; }
    float getVolumeLevel() const { return volumeLevel_; }

    static void bindScript(Scripting::Binder& binder);

private:
    Infrastructure::AudioSystem* audioSystem() const;
    void requireAsset() const;
    bool checkFadeTimeArg(float seconds) const;
    bool inLevelState() const;
    void stopNow();
    void sendVolume(float volume);
    float fadeProgress(float fadeTime) const;
    void clearTrack();
    static std::int64_t now();

    std::shared_ptr<Primitives::AudioTrackAsset> asset_;
    std::shared_ptr<Primitives::AudioTrack> openTrack_;
    Handle handle_ = -1;
    bool autoPlay_ = false;
    float fadeEndVolume_ = 0.0f;
    float fadeStartVolume_ = 0.0f;
    float volumeLevel_ = 1.0f;
    float fadeInTime_ = 0.0f;
    float fadeOutTime_ = 1.0f;
    int pendingLoops_ = 0;
    bool spatial_ = false;
    Audio::VirtualSoundSourceSimple source_;
    std::int64_t fadeStart_ = 0;
    State state_ = State::Stopped;
    FinishCallback onFinish_;
};

}  // namespace BV::Diorel::Components
