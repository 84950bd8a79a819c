#pragma once
// One ear of the structural binaural model: the direction is folded to the
// front half-plane and sets the interaural delay, the head shadow and the
// pinna echoes; samples run through the three in that order. Transparent
// until its angles are first set.

#include <cstdint>

#include "Src/Audio/Spatial/BinauralStages.h"

namespace BV::Audio {

class HRTF {
public:
    static constexpr float HEAD_FREQUENCY = 4175.0f;  // speed of sound / head radius

    HRTF();
    void init(int sampleRate);
    void setAngles(float azimuth, float elevation);
    void process(float& sample) { sample = pinna_.process(headShadow_.process(itd_.process(sample))); }

    // Directly ahead and behind fold to 0, right to +π/2, left to −π/2.
    static float foldAzimuth(float azimuth);

    float getFoldedAzimuth() const { return azimuth_; }
    float getHeadConstant() const { return k_; }
    const ITD& getITD() const { return itd_; }
    const HeadShadowFilter& getHeadShadow() const { return headShadow_; }
    const PinnaModel& getPinna() const { return pinna_; }

private:
    ITD itd_;
    HeadShadowFilter headShadow_;
    TorsoShoulderModel torso_;
    PinnaModel pinna_;
    float azimuth_ = 0.0f;
    float elevation_ = 0.0f;
    std::int32_t sampleRate_ = 44100;
    float headFrequency_ = HEAD_FREQUENCY;
    float k_;
    float angleOffset_ = 1.57079637f;
};

}  // namespace BV::Audio
