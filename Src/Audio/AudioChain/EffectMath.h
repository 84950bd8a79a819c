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

// Dry weight (100 − m)/100 in double, wet weight m/100 in float.
inline float dryWeight(float percent) { return static_cast<float>((100.0 - static_cast<double>(percent)) / 100.0); }
inline float wetWeight(float percent) { return percent / 100.0f; }

// Coefficient of a first-order allpass section for a cutoff: tan(π·f/fs − π/4).
inline float allpassCoefficient(float frequency, int sampleRate) {
    const float ratio = frequency / static_cast<float>(sampleRate);
    return std::tan(static_cast<float>(static_cast<double>(ratio) * 3.141592653589793 - 0.7853981633974483));
}

// A cutoff within [5, 0.49·fs]; the upper bound wins when it is below 5.
inline float clampCutoff(float frequency, int sampleRate) {
    float value = frequency;
    if (!(value >= 5.0f))
        value = 5.0f;
    const float high = 0.49f * static_cast<float>(sampleRate);
    if (value > high)
        value = high;
    return value;
}

// The chain's LFO phase: advanced by 2π·f/fs per sample and wrapped by one
// period when it reaches ±2π. The caller reads the value before advancing.
inline void advancePhase(float& phase, float cyclesPerSample) {
    constexpr float TWO_PI = 6.2831855f;
    phase += TWO_PI * cyclesPerSample;
    if (phase >= TWO_PI)
        phase -= TWO_PI;
    else if (phase <= -TWO_PI)
        phase += TWO_PI;
}

// The delay a modulated-delay LFO gives at phase φ, read before the phase
// advances: raised cosine (type 0) from B up to B + W, triangle (any other
// type) from B + W down to B and back.
inline float lfoDelay(float phase, int type, float width, float base) {
    if (type == 0)
        return width * ((1.0f - std::cos(phase)) * 0.5f) + base;
    const float t = 2.0f * (std::fabs(phase / 3.1415927f - 1.0f) - 0.5f);
    return static_cast<float>(static_cast<double>(base) +
                              (static_cast<double>(t) + 1.0) * static_cast<double>(width) * 0.5);
}

// Two-point read D + 1 to D + 2 samples behind the index just written, on a
// line whose length is MASK + 1.
template <int MASK>
inline float fractionalRead(const float* line, int written, float delay) {
    const int n = static_cast<int>(delay);
    const float f = delay - static_cast<float>(n);
    return (1.0f - f) * line[(written - n - 1) & MASK] + f * line[(written - n - 2) & MASK];
}

// First-order allpass section: v = (u − q)·a + p, then p = u, q = v.
struct AllpassSection {
    float lastIn;
    float lastOut;
    float run(float u, float a) {
        const float v = (u - lastOut) * a + lastIn;
        lastIn = u;
        lastOut = v;
        return v;
    }
};

}  // namespace BV::AudioChain::EffectMath
