#pragma once
// The numeric rules the chain and its effects share.

#include <cmath>

namespace BV::AudioChain::EffectMath {

// Lower bound first, so NaN ends at the lower bound.
inline float clampLowFirst(float value, float low, float high) {
    if (!(value >= low))
        value = low;
    if (value > high)
        value = high;
    return value;
}

// 10^(d/20), as the chain computes it (a float product, then a float exponential).
inline float decibelsToGain(float decibels) {
    return std::exp(static_cast<float>(static_cast<double>(decibels) * 2.302585092994046 * 0.05000000074505806));
}

// 10^(d/20) in double precision, stored as float.
inline float decibelsToGainPrecise(float decibels) {
    return static_cast<float>(std::exp(static_cast<double>(decibels) * 2.302585092994046 * 0.05));
}

// One-pole coefficient of a time constant in milliseconds; 0 ms gives 0.
inline float timeConstant(float milliseconds, int sampleRate) {
    if (milliseconds <= 0.0f)
        return 0.0f;
    return std::exp(-2.2f / (milliseconds * 0.001f * static_cast<float>(sampleRate)));
}

}  // namespace BV::AudioChain::EffectMath
