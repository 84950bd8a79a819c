/*
 * Combines a scene component with the common sound interface and splits its calls over two
 * targets. Transport, volume and flags go to the player in the audio chain system, while the
 * effect settings go straight to the virtual sound source through source(). Both targets come into
 * being in setAudioTrack, so that call has to precede nearly everything else. Calls made too early
 * throw instead of being remembered.
 */
#pragma once
// Plays one sound file through the engine's own stream player (kept by the
// scene's audio chain system, one per component) and, while spatial audio is
// on, renders it binaurally relative to the scene's listener with a virtual
// sound source installed as the player's process callback. A new track gets
// a new player and a new source. Nothing is serialized beyond the base fields.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Components/Audio/IAudioComponent.h"
#include "Src/Audio/Spatial/VirtualSoundSource.h"

namespace BV::Diorel::Primitives {
class AudioTrack;
}
namespace BV::Diorel::Infrastructure {
class AudioChainSystem;
}

namespace BV::Diorel::Components {

// Inherits from both bases, so the same object can be driven through the scene's component calls
// and through IAudioComponent.
class StreamPlayerComponent final : public Component, public IAudioComponent {
public:
    static constexpr std::string_view typeNameString = "Component.StreamPlayerComponent";
    static int32_t getVisibility() { return 25; }
    using HRTFMode = Audio::VirtualSoundSource::HRTFMode;

    StreamPlayerComponent() = default;
    explicit StreamPlayerComponent(const BV::uid& id) : Component(id) {}

    std::string_view getTypeName() const override { return typeNameString; }
    // Matches its own name first and then asks the base, so a query for a base type name succeeds
    // too. IAudioComponent has no part in this lookup.
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }

    // The same asset again changes nothing; another one replaces the player and the source.
    void setAudioTrack(const std::shared_ptr<Primitives::AudioTrackAsset>& asset) override;
    // Null until the first setAudioTrack; still set after onDestroy, which releases only the
    // track.
    std::shared_ptr<Primitives::AudioTrackAsset> getAudioTrack() const override { return asset_; }
    void play(int loops) override;
    // The fade argument is ignored, so both values stop the player in the same way.
    void stop(bool) override;
    bool pause() override;
    bool resume() override;
    bool isPlaying() const override;
    bool isPaused() const override;
    float getPosition() const override;
    void setPosition(float seconds) override;
    float getDuration() const override;
    void setVolume(float volume) override;
    float getVolume() const override;
    void setChannelVolume(int channel, float volume);
    void setFeatureFlags(int flags);
    // Accepts any value and has no effect; it needs no asset and does not throw.
    void setDecoderFlags(int) {}
    // Not implemented: BV::NotImplementedException.
    void setPan(float pan) override;
    float getPan() const override;

    void setSpatialAudioActive(bool active) override;
    // Returns the flag last set by setSpatialAudioActive, without asking the source, so it also
    // works before a track is set and is then false.
    bool getSpatialAudioActive() const override { return spatial_; }
    void checkForVirtualSoundSource() const;

    // This and the effect accessors that follow go through source(), so getters as well as setters
    // throw until a track has been set. Values live only in the source, with no copy kept here.
    void setDistanceEffectActive(bool on) override { source().setDistanceEffectActive(on); }
    bool getDistanceEffectActive() const override { return source().getDistanceEffectActive(); }
    void setDistanceEffectType(CurveType type) override { source().setDistanceEffectType(type); }
    CurveType getDistanceEffectType() const override { return source().getDistanceEffectType(); }
    void setDistanceEffectMinDistance(float v) override { source().setDistanceEffectMinDistance(v); }
    float getDistanceEffectMinDistance() const override { return source().getDistanceEffectMinDistance(); }
    void setDistanceEffectMaxDistance(float v) override { source().setDistanceEffectMaxDistance(v); }
    float getDistanceEffectMaxDistance() const override { return source().getDistanceEffectMaxDistance(); }
    void setDistanceEffectMaxAttenuation(float v) override { source().setDistanceEffectMaxAttenuation(v); }
    float getDistanceEffectMaxAttenuation() const override { return source().getDistanceEffectMaxAttenuation(); }
    void setPanEffectActive(bool on) override { source().setPanEffectActive(on); }
    bool getPanEffectActive() const override { return source().getPanEffectActive(); }
    void setPanEffectType(PanType type) override { source().setPanEffectType(type); }
    PanType getPanEffectType() const override { return source().getPanEffectType(); }
    void setPanEffectLevel(float v) override { source().setPanEffectLevel(v); }
    float getPanEffectLevel() const override { return source().getPanEffectLevel(); }
    void setDirectivityEffectActive(bool on) override { source().setDirectivityEffectActive(on); }
    bool getDirectivityEffectActive() const override { return source().getDirectivityEffectActive(); }
    void setDirectivityEffectShapeFactor(float v) override { source().setDirectivityEffectShapeFactor(v); }
    float getDirectivityEffectShapeFactor() const override { return source().getDirectivityEffectShapeFactor(); }
    void setDirectivityEffectShapeDecay(float v) override { source().setDirectivityEffectShapeDecay(v); }
    float getDirectivityEffectShapeDecay() const override { return source().getDirectivityEffectShapeDecay(); }
    // The Doppler, HRTF and decorrelation settings are not part of IAudioComponent, so they can be
    // reached only through this class.
    void setDopplerEffectActive(bool on) { source().setDopplerEffectActive(on); }
    bool getDopplerEffectActive() const { return source().getDopplerEffectActive(); }
    void setDopplerEffectFactor(float v) { source().setDopplerEffectFactor(v); }
    float getDopplerEffectFactor() const { return source().getDopplerEffectFactor(); }
    void setHRTFEffectActive(bool on) { source().setHRTFEffectActive(on); }
    bool getHRTFEffectActive() const { return source().getHRTFEffectActive(); }
    void setHRTFEffectMode(HRTFMode mode) { source().setHRTFEffectMode(mode); }
    HRTFMode getHRTFEffectMode() const { return source().getHRTFEffectMode(); }
    void setDecorrelationEffectActive(bool on) { source().setDecorrelationEffectActive(on); }
    bool getDecorrelationEffectActive() const { return source().getDecorrelationEffectActive(); }

    void onUpdate() override;
    // Stops playback but leaves the player and the source in place, unlike onDestroy, which
    // removes the player.
    void onDisabled() override;
    void onDestroy() override;

    // Null before the first track. Callers share ownership, so a source they hold outlives a
    // change of track but is then no longer the one this component moves.
    const std::shared_ptr<Audio::VirtualSoundSource>& getVirtualSoundSource() const { return source_; }

    static void bindScript(Scripting::Binder& binder);

private:
    Infrastructure::AudioChainSystem& chain() const;
    void requireAsset() const;
    // Const and yet returns a mutable reference, because constness covers the pointer and not the
    // object behind it. That lets const getters and setters share one check.
    Audio::VirtualSoundSource& source() const;
    bool hasPlayer() const;

    // Gates onUpdate: while false, the source is not repositioned.
    bool spatial_ = false;
    // Shared with the player's process callback, which may hold the old source after this pointer
    // has moved on to a new one.
    std::shared_ptr<Audio::VirtualSoundSource> source_;
    std::shared_ptr<Primitives::AudioTrackAsset> asset_;
    // Set only when the asset yields a track. The teardown calls test it before touching the
    // player, and onDestroy releases it.
    std::shared_ptr<Primitives::AudioTrack> track_;
};

}  // namespace BV::Diorel::Components
