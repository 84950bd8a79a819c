#pragma once
// Pitch by approach speed: three read voices, a third of a period apart and
// each faded by a raised-cosine window, sweep a delay of up to L samples so
// that the output plays at the ratio of the last distance update.

#include <cstdint>

#include "Src/Audio/Spatial/RelaxedAtomic.h"

namespace BV::Audio {

class DopplerEffect {
public:
    static constexpr int HISTORY = 4096;
    static constexpr int VOICES = 3;

    DopplerEffect();

    // L = rate × 30 ms, at most the history less two samples.
    void init(float speedOfSound, int sampleRate);
    // Clamped to [0, 100].
    void setVelocityFactor(float factor);
    float getVelocityFactor() const { return velocityFactor_; }
    // Receding at or past the speed of sound leaves the ratio without a value: the
    // pitch then stays as it was.
    void setDistance(float distance, float frameSeconds);
    float process(float sample);

    float getVelocity() const { return velocity_; }
    float getRatio() const { return ratio_; }
    float getPhaseIncrement() const { return phaseIncrement_; }
    float getDelayLength() const { return delayLength_; }

private:
    float velocity_ = 0.0f;
    float lastDistance_ = 0.0f;
    float velocityFactor_ = 1.0f;
    float speedOfSound_ = 343.0f;
    float ratio_ = 1.0f;
    Relaxed<float> delayLength_ = 1323.0f;
    Relaxed<float> phaseIncrement_ = 0.0f;
    float angles_[VOICES];
    float phases_[VOICES];
    float history_[HISTORY] = {};
    std::int32_t write_ = 0;
};

}  // namespace BV::Audio
