#pragma once
// Gain by the distance to the listener: 1 up to the minimum distance, the
// maximum attenuation from the maximum distance on, one of four curves between.

#include <cstdint>

#include "Src/Audio/Spatial/RelaxedAtomic.h"

namespace BV::Audio {

class DistanceEffect {
public:
    enum class CurveType : std::int32_t { Linear = 0, Inverse = 1, Logarithm = 2, InverseLogarithm = 3 };

    static constexpr float MIN_DISTANCE_LIMIT = 1.0f;
    static constexpr float MAX_DISTANCE_LIMIT = 1000.0f;

    void setDistance(float distance);
    void setCurveType(CurveType type);
    void setMaxAttenuation(float attenuation);
    // At most 1 (NaN: 1).
    void setMinDistance(float distance);
    // At most 1000 (NaN: 1000).
    void setMaxDistance(float distance);

    CurveType getCurveType() const { return curveType_; }
    float getDistance() const { return distance_; }
    float getMinDistance() const { return minDistance_; }
    float getMaxDistance() const { return maxDistance_; }
    float getMaxAttenuation() const { return maxAttenuation_; }
    float getGain() const { return gain_; }

    void updateParameters();
    // One curve's formula from the stored distance, without the clamping.
    void calcLinearCurve();
    void calcInverseCurve();
    void calcLogarithmCurve();
    void calcInverseLogarithmCurve();

    float process(float sample) const { return sample * gain_; }
    void process(float& left, float& right) const {
        const float gain = gain_;
        left *= gain;
        right *= gain;
    }

private:
    float progress() const;

    CurveType curveType_ = CurveType::Linear;
    float distance_ = 1.0f;
    Relaxed<float> gain_ = 1.0f;
    float minDistance_ = 1.0f;
    float maxDistance_ = 1000.0f;
    float maxAttenuation_ = 0.001f;
};

}  // namespace BV::Audio
