/*
 * Turns a distance into one stored gain. Every setter stores its value and then runs
 * updateParameters, which clamps the distance, chooses a flat value or a curve, and writes gain_
 * for process to multiply by. The curve methods divide by the span between the two limits, so
 * updateParameters rules out an empty span before it calls one.
 */
#include "Src/Audio/Spatial/DistanceEffect.h"

#include <cmath>

namespace BV::Audio {

void DistanceEffect::setDistance(float distance) {
    distance_ = distance;
    updateParameters();
}

void DistanceEffect::setCurveType(CurveType type) {
    curveType_ = type;
    updateParameters();
}

void DistanceEffect::setMaxAttenuation(float attenuation) {
    maxAttenuation_ = attenuation;
    updateParameters();
}

void DistanceEffect::setMinDistance(float distance) {
    minDistance_ = std::isnan(distance) ? MIN_DISTANCE_LIMIT : std::fmin(distance, MIN_DISTANCE_LIMIT);
    updateParameters();
}

void DistanceEffect::setMaxDistance(float distance) {
    maxDistance_ = std::isnan(distance) ? MAX_DISTANCE_LIMIT : std::fmin(distance, MAX_DISTANCE_LIMIT);
    updateParameters();
}

float DistanceEffect::progress() const { return (distance_ - minDistance_) / (maxDistance_ - minDistance_); }

void DistanceEffect::calcLinearCurve() { gain_ = (maxAttenuation_ - 1.0f) * progress() + 1.0f; }

// Scaled to meet both ends: 1 at the minimum distance, the maximum attenuation at the maximum.
// With limits 1 and 1000 and attenuation 0.001, k is 1 and the gain is 1 / distance, so 0.1 at
// distance 10.
void DistanceEffect::calcInverseCurve() {
    // At distance 0 (a minimum distance of 0) the listener stands at the source: full gain.
    if (distance_ == 0.0f) {
        gain_ = 1.0f;
        return;
    }
    const float k = (1.0f - maxAttenuation_) * maxDistance_ / (maxDistance_ - minDistance_);
    gain_ = minDistance_ * k / distance_ + (1.0f - k);
}

// Equal steps of distance multiply the gain by equal factors: with attenuation 0.001 the midpoint
// gives about 0.032.
void DistanceEffect::calcLogarithmCurve() { gain_ = std::pow(maxAttenuation_, progress()); }

void DistanceEffect::calcInverseLogarithmCurve() {
    // Chosen so that progress 1 yields exactly the maximum attenuation; the midpoint for 0.001 is
    // still about 0.85.
    const float range = std::pow(10.0f, 2.0f * (maxAttenuation_ - 1.0f)) - 1.0f;
    gain_ = std::log10(range * progress() + 1.0f) * 0.5f + 1.0f;
}

void DistanceEffect::updateParameters() {
    // The raised value is written back, so getDistance returns the clamped distance.
    distance_ = std::isnan(distance_) ? minDistance_ : std::fmax(distance_, minDistance_);
    if (distance_ > maxDistance_) {
        gain_ = maxAttenuation_;
        return;
    }
    const bool known = curveType_ == CurveType::Linear || curveType_ == CurveType::Inverse ||
                       curveType_ == CurveType::Logarithm || curveType_ == CurveType::InverseLogarithm;
    // Equal distances leave no range to divide: within it the gain is full.
    if (known && !(maxDistance_ > minDistance_)) {
        gain_ = 1.0f;
        return;
    }
    // A value outside the four curves matches no case and leaves the gain as it was.
    switch (curveType_) {
        case CurveType::Linear: calcLinearCurve(); break;
        case CurveType::Inverse: calcInverseCurve(); break;
        case CurveType::Logarithm: calcLogarithmCurve(); break;
        case CurveType::InverseLogarithm: calcInverseLogarithmCurve(); break;
    }
}

}  // namespace BV::Audio
