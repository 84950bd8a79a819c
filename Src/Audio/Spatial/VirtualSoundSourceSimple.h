/*
 * Bundles three effects behind switches and forwards their settings. Position and rotation reach
 * an effect only while it is on, but a setting goes straight through and recomputes that effect's
 * gain at once, on or off. The switches are plain bools, unlike the atomic gains, so using them
 * from several threads needs outside synchronisation.
 */
#pragma once
// The parameter-only source of sounds the host plays: a distance, a pan and a
// directivity effect whose gain and pan its owner reads once per frame.

#include "Src/Audio/Spatial/DirectivityEffect.h"
#include "Src/Audio/Spatial/DistanceEffect.h"
#include "Src/Audio/Spatial/PanEffect.h"

namespace BV::Audio {

// Starts neutral: both gains are 1, the pan is 0 and the switches are off.
class VirtualSoundSourceSimple {
public:
    // In the listener's frame; each effect follows only while its switch is on.
    void setPosition(float x, float y, float z);
    // An angle given while directivity is off is dropped, not kept for later.
    void setRotation(float angle);
    // Distance gain × directivity gain, whatever the switches.
    float getGain() const { return distance_.getGain() * directivity_.getGain(); }
    // The signed pan, sin(azimuth) × level, not a channel gain: 1 for a sound fully to the right
    // at level 1.
    float getPan() const { return pan_.getPan(); }
    void processAudio(float& left, float& right) const;

    // Switching off does not reset the gain: a distance gain of 0.25 still counts in getGain.
    void setDistanceEffectActive(bool on) { distanceOn_ = on; }
    bool getDistanceEffectActive() const { return distanceOn_; }
    void setPanEffectActive(bool on) { panOn_ = on; }
    bool getPanEffectActive() const { return panOn_; }
    void setDirectivityEffectActive(bool on) { directivityOn_ = on; }
    bool getDirectivityEffectActive() const { return directivityOn_; }

    void setDistanceEffectType(DistanceEffect::CurveType type) { distance_.setCurveType(type); }
    DistanceEffect::CurveType getDistanceEffectType() const { return distance_.getCurveType(); }
    // The getter can differ from the value given: 5 is stored as 1.
    void setDistanceEffectMinDistance(float value) { distance_.setMinDistance(value); }
    float getDistanceEffectMinDistance() const { return distance_.getMinDistance(); }
    void setDistanceEffectMaxDistance(float value) { distance_.setMaxDistance(value); }
    float getDistanceEffectMaxDistance() const { return distance_.getMaxDistance(); }
    void setDistanceEffectMaxAttenuation(float value) { distance_.setMaxAttenuation(value); }
    float getDistanceEffectMaxAttenuation() const { return distance_.getMaxAttenuation(); }
    // Affects only the left and right gains; getPan stays the same.
    void setPanEffectType(PanEffect::PanType type) { pan_.setPanType(type); }
    PanEffect::PanType getPanEffectType() const { return pan_.getPanType(); }
    void setPanEffectLevel(float value) { pan_.setPanLevel(value); }
    float getPanEffectLevel() const { return pan_.getPanLevel(); }
    // At 0 the gain is 1 at every angle.
    void setDirectivityEffectShapeFactor(float value) { directivity_.setShapeFactor(value); }
    float getDirectivityEffectShapeFactor() const { return directivity_.getShapeFactor(); }
    // The exponent on the directional term: a term of 0.5 with decay 2 gives 0.25.
    void setDirectivityEffectShapeDecay(float value) { directivity_.setShapeDecay(value); }
    float getDirectivityEffectShapeDecay() const { return directivity_.getShapeDecay(); }

private:
    DistanceEffect distance_;
    PanEffect pan_;
    DirectivityEffect directivity_;
    bool active_ = false;
    bool distanceOn_ = false;
    bool panOn_ = false;
    bool directivityOn_ = false;
};

}  // namespace BV::Audio
