#pragma once
// One mono sound placed relative to the listener and rendered to stereo:
// distance, directivity and Doppler on the mono signal, then decorrelation,
// pan and a head model per ear, each behind its own switch.
//
// Settings, setActive, setPosition and setRotation come from the scene
// thread; processAudioChunk runs on the sound thread. Every value a sample
// step reads is a relaxed atomic, so the two meet without a lock.

#include <cstddef>
#include <cstdint>
#include <utility>

#include <glm/vec3.hpp>

#include "Src/Audio/Spatial/DecorrelationFilter.h"
#include "Src/Audio/Spatial/DirectivityEffect.h"
#include "Src/Audio/Spatial/DistanceEffect.h"
#include "Src/Audio/Spatial/DopplerEffect.h"
#include "Src/Audio/Spatial/HRTF.h"
#include "Src/Audio/Spatial/PanEffect.h"

namespace BV::Audio {

class VirtualSoundSource {
public:
    enum class HRTFMode : std::int32_t { Regular = 0, DeviceCalibrated = 1 };
    static constexpr std::size_t INPUT_COPY = 4096;

    // `position` in the listener's local frame; nothing happens while inactive.
    void setPosition(const glm::vec3& position, float frameSeconds);
    void setRotation(float angle);
    std::pair<float, float> processAudio(float sample);
    // Rewrites `count` mono samples as `count` interleaved stereo frames in
    // place: the buffer holds 2 × count samples. The third argument is not
    // used. Blocks longer than the input copy run in slices.
    void processAudioChunk(std::int16_t* samples, std::size_t count, std::size_t unused);

    void setActive(bool active) { active_ = active; }
    bool getActive() const { return active_; }

    void setDistanceEffectActive(bool on) { distanceOn_ = on; }
    bool getDistanceEffectActive() const { return distanceOn_; }
    void setPanEffectActive(bool on) { panOn_ = on; }
    bool getPanEffectActive() const { return panOn_; }
    void setDirectivityEffectActive(bool on) { directivityOn_ = on; }
    bool getDirectivityEffectActive() const { return directivityOn_; }
    void setDopplerEffectActive(bool on) { dopplerOn_ = on; }
    bool getDopplerEffectActive() const { return dopplerOn_; }
    void setHRTFEffectActive(bool on) { hrtfOn_ = on; }
    bool getHRTFEffectActive() const { return hrtfOn_; }
    void setDecorrelationEffectActive(bool on) { decorrelationOn_ = on; }
    bool getDecorrelationEffectActive() const { return decorrelationOn_; }
    void setHRTFEffectMode(HRTFMode mode) { hrtfMode_ = mode; }
    HRTFMode getHRTFEffectMode() const { return hrtfMode_; }

    void setDistanceEffectType(DistanceEffect::CurveType type) { distance_.setCurveType(type); }
    DistanceEffect::CurveType getDistanceEffectType() const { return distance_.getCurveType(); }
    void setDistanceEffectMinDistance(float value) { distance_.setMinDistance(value); }
    float getDistanceEffectMinDistance() const { return distance_.getMinDistance(); }
    void setDistanceEffectMaxDistance(float value) { distance_.setMaxDistance(value); }
    float getDistanceEffectMaxDistance() const { return distance_.getMaxDistance(); }
    void setDistanceEffectMaxAttenuation(float value) { distance_.setMaxAttenuation(value); }
    float getDistanceEffectMaxAttenuation() const { return distance_.getMaxAttenuation(); }
    void setPanEffectType(PanEffect::PanType type) { pan_.setPanType(type); }
    PanEffect::PanType getPanEffectType() const { return pan_.getPanType(); }
    void setPanEffectLevel(float value) { pan_.setPanLevel(value); }
    float getPanEffectLevel() const { return pan_.getPanLevel(); }
    void setDirectivityEffectShapeFactor(float value) { directivity_.setShapeFactor(value); }
    float getDirectivityEffectShapeFactor() const { return directivity_.getShapeFactor(); }
    void setDirectivityEffectShapeDecay(float value) { directivity_.setShapeDecay(value); }
    float getDirectivityEffectShapeDecay() const { return directivity_.getShapeDecay(); }
    void setDopplerEffectFactor(float value) { doppler_.setVelocityFactor(value); }
    float getDopplerEffectFactor() const { return doppler_.getVelocityFactor(); }

    const DistanceEffect& getDistanceEffect() const { return distance_; }
    const PanEffect& getPanEffect() const { return pan_; }
    const DirectivityEffect& getDirectivityEffect() const { return directivity_; }
    const DopplerEffect& getDopplerEffect() const { return doppler_; }
    const HRTF& getLeftHRTF() const { return leftHrtf_; }
    const HRTF& getRightHRTF() const { return rightHrtf_; }

private:
    DistanceEffect distance_;
    PanEffect pan_;
    DirectivityEffect directivity_;
    DopplerEffect doppler_;
    HRTF leftHrtf_;
    HRTF rightHrtf_;
    Relaxed<HRTFMode> hrtfMode_ = HRTFMode::Regular;
    DecorrelationFilter decorrelation_;
    Relaxed<bool> active_ = false;
    Relaxed<bool> distanceOn_ = false;
    Relaxed<bool> panOn_ = false;
    Relaxed<bool> directivityOn_ = false;
    Relaxed<bool> dopplerOn_ = false;
    Relaxed<bool> hrtfOn_ = false;
    Relaxed<bool> decorrelationOn_ = false;
    std::int16_t input_[INPUT_COPY] = {};
};

// A float sample as a 16-bit value: × 32767 truncated, kept to the low 16 bits.
std::int16_t floatToFractional(float value);
// The Q15 product, kept to the low 16 bits.
std::int16_t fractionalMul(std::int16_t a, std::int16_t b);

}  // namespace BV::Audio
