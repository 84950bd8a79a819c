/*
 * Declares only pure virtual calls and two type aliases, so code written against it works with
 * either player and holds no state of its own. The curve and pan types are those of the spatial
 * effects themselves, which lets an implementation pass them on without converting. A track comes
 * first: in StreamPlayerComponent the transport and effect calls throw until one has been set.
 */
#pragma once
// The interface of the two sound-playing components: the track, transport,
// levels and the spatial settings shared by sounds the host plays
// (AudioComponent) and sounds the engine streams (StreamPlayerComponent).

#include <memory>

#include "Src/Audio/Spatial/DistanceEffect.h"
#include "Src/Audio/Spatial/PanEffect.h"

namespace BV::Diorel::Primitives {
class AudioTrackAsset;
}

namespace BV::Diorel::Components {

// Not derived from Component, so an implementing class inherits from both and a pointer of this
// type gives no direct access to the component's own calls.
class IAudioComponent {
public:
    using CurveType = Audio::DistanceEffect::CurveType;
    using PanType = Audio::PanEffect::PanType;

    virtual ~IAudioComponent() = default;

    // Effect settings may belong to an object created per track, as in StreamPlayerComponent, so
    // apply them after the track.
    virtual void setAudioTrack(const std::shared_ptr<Primitives::AudioTrackAsset>& asset) = 0;
    virtual std::shared_ptr<Primitives::AudioTrackAsset> getAudioTrack() const = 0;
    virtual void play(int loops) = 0;
    // The fade is a request that an implementation may ignore; StreamPlayerComponent does.
    virtual void stop(bool fade) = 0;
    virtual bool pause() = 0;
    virtual bool resume() = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;
    virtual float getPosition() const = 0;
    virtual void setPosition(float seconds) = 0;
    virtual float getDuration() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual float getVolume() const = 0;
    // Support is optional: StreamPlayerComponent throws NotImplementedException from both pan
    // calls, so generic code must be ready for that.
    virtual void setPan(float pan) = 0;
    virtual float getPan() const = 0;
    virtual void setSpatialAudioActive(bool active) = 0;
    virtual bool getSpatialAudioActive() const = 0;
    virtual void setDistanceEffectActive(bool active) = 0;
    virtual bool getDistanceEffectActive() const = 0;
    virtual void setDistanceEffectType(CurveType type) = 0;
    virtual CurveType getDistanceEffectType() const = 0;
    virtual void setDistanceEffectMinDistance(float value) = 0;
    virtual float getDistanceEffectMinDistance() const = 0;
    virtual void setDistanceEffectMaxDistance(float value) = 0;
    virtual float getDistanceEffectMaxDistance() const = 0;
    virtual void setDistanceEffectMaxAttenuation(float value) = 0;
    virtual float getDistanceEffectMaxAttenuation() const = 0;
    virtual void setPanEffectActive(bool active) = 0;
    virtual bool getPanEffectActive() const = 0;
    virtual void setPanEffectType(PanType type) = 0;
    virtual PanType getPanEffectType() const = 0;
    virtual void setPanEffectLevel(float value) = 0;
    virtual float getPanEffectLevel() const = 0;
    virtual void setDirectivityEffectActive(bool active) = 0;
    virtual bool getDirectivityEffectActive() const = 0;
    virtual void setDirectivityEffectShapeFactor(float value) = 0;
    virtual float getDirectivityEffectShapeFactor() const = 0;
    virtual void setDirectivityEffectShapeDecay(float value) = 0;
    virtual float getDirectivityEffectShapeDecay() const = 0;
};

}  // namespace BV::Diorel::Components
