/*
 * Keeps two chained running averages of a measurement, the second smoothing the first, and
 * extrapolates from the gap between them. Updates move both levels; predictions only read them, so
 * the same state can be asked for several horizons. A horizon between two whole steps is blended
 * from the forecasts on either side.
 */
#include "Src/Tracking/Correction/DoubleExponentialFilter.h"

#include <glm/gtc/quaternion.hpp>

#include <cmath>

namespace BV::Tracking {

void DoubleExponentialFilter::update(const FilterSample& measurement) {
    // The first level must move before the second, which takes in the new first level and not the
    // old one.
    s1Position_ = (s1Position_ - measurement.position) * alpha_ + measurement.position;
    s1Value_ = (s1Value_ - measurement.value) * alpha_ + measurement.value;
    s2Position_ = (s2Position_ - s1Position_) * alpha_ + s1Position_;
    s2Value_ = (s2Value_ - s1Value_) * alpha_ + s1Value_;
    s1Rotation_ = glm::slerp(measurement.rotation, s1Rotation_, alpha_);
    s2Rotation_ = glm::slerp(s1Rotation_, s2Rotation_, alpha_);
}

FilterSample DoubleExponentialFilter::forecast(int steps) const {
    const float trend = static_cast<float>(steps) * alpha_ / oneMinusAlpha_;
    FilterSample out;
    // With levels 0.7 and 0.49, zero steps give 2 × 0.7 − 0.49 = 0.91, and one step adds 3/7 of
    // the gap 0.21, giving 1.0.
    out.position = (2.0f + trend) * s1Position_ - (1.0f + trend) * s2Position_;
    out.value = (2.0f + trend) * s1Value_ - (1.0f + trend) * s2Value_;
    // Extrapolate the rotation along its trend: S1 · (S2⁻¹ · S1)^steps.
    const glm::quat delta = glm::normalize(glm::inverse(s2Rotation_) * s1Rotation_);
    glm::quat ahead = s1Rotation_;
    for (int i = 0; i < steps; ++i)
        ahead = ahead * delta;
    out.rotation = glm::normalize(ahead);
    return out;
}

FilterSample DoubleExponentialFilter::predict(float horizonSeconds) const {
    int n = 1;
    // Finds the first whole step at or past the horizon; zero and NaN leave n at 1.
    while (horizonSeconds > static_cast<float>(n) * samplePeriod_)
        ++n;
    const float stepEnd = static_cast<float>(n) * samplePeriod_;
    const FilterSample upper = forecast(n);
    // A horizon that is not a number (frames without valid times) takes one step rather
    // than spreading NaN into the object.
    if (std::isnan(horizonSeconds) ||
        std::abs(horizonSeconds - stepEnd) < DoubleExponentialFilterDefaults::STEP_EPSILON)
        return upper;
    const FilterSample lower = forecast(n - 1);
    const float stepStart = static_cast<float>(n - 1) * samplePeriod_;
    const float t = (horizonSeconds - stepStart) / (stepEnd - stepStart);
    FilterSample out;
    out.position = lower.position + (upper.position - lower.position) * t;
    out.value = lower.value + (upper.value - lower.value) * t;
    out.rotation = glm::slerp(lower.rotation, upper.rotation, t);
    return out;
}

}  // namespace BV::Tracking
