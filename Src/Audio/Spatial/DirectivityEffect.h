#pragma once
// Gain by the angle between the source's facing and the direction to the
// listener: ((cos(angle) × shape + 1) / (shape + 1)) ^ decay.

#include "Src/Audio/Spatial/RelaxedAtomic.h"

namespace BV::Audio {

class DirectivityEffect {
public:
    void setAngle(float radians);
    void setShapeFactor(float factor);
    void setShapeDecay(float decay);
    void updateParameters();

    float getShapeFactor() const { return shapeFactor_; }
    float getShapeDecay() const { return shapeDecay_; }
    float getGain() const { return gain_; }

    float process(float sample) const { return sample * gain_; }
    void process(float& left, float& right) const {
        const float gain = gain_;
        left *= gain;
        right *= gain;
    }

private:
    Relaxed<float> gain_ = 1.0f;
    float shapeFactor_ = 0.0f;
    float shapeDecay_ = 1.0f;
    float angle_ = 0.0f;
};

}  // namespace BV::Audio
