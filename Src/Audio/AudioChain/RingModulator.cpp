/*
 * Sets up the carrier frequency, low-pass filter and dry/wet mix of the effect. Setters store the
 * clamped setting in Params, which getParameter reads, and the derived values in Coefs. The sample
 * rate is not stored, so the frequency setters need it on each call.
 */
#include "Src/Audio/AudioChain/RingModulator.h"

#include <algorithm>
#include <cstring>

namespace BV::AudioChain {

using EffectMath::clampLowFirst;

// Only stores the pointers. init clears the states and writes settings through them, so this must
// come first.
void RingModulator::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int RingModulator::init(int sampleRate) {
    std::memset(static_cast<void*>(states_), 0, sizeof(States));
    setActive(0);
    setLFOFrequency(sampleRate, 0.0f);
    // 48000 Hz starts at 20000 Hz; at 32000 Hz the first term wins with 15680, just under half the
    // sample rate.
    setLPFcutoffFreq(std::min(0.49f * static_cast<float>(sampleRate), 20000.0f), sampleRate);
    setMixDryWet(100.0f);
    return 0;
}

void RingModulator::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

void RingModulator::setLFOFrequency(int sampleRate, float frequency) {
    params_->carrierFrequency = clampLowFirst(frequency, 0.0f, 5000.0f);
    // Cycles per sample: 480 Hz at 48000 Hz is 0.01.
    coefs_->carrierFrequency = params_->carrierFrequency / static_cast<float>(sampleRate);
}

void RingModulator::setLPFcutoffFreq(float frequency, int sampleRate) {
    // The cutoff is cut to whole hertz before the filter is computed, so the value read back is
    // the one in use.
    params_->cutoff = static_cast<std::int32_t>(EffectMath::clampCutoff(frequency, sampleRate));
    // Audio-EQ cookbook low-pass, Q = 1/√2.
    const float w = 6.2831855f * static_cast<float>(params_->cutoff) / static_cast<float>(sampleRate);
    const float cosine = std::cos(w);
    const float alpha = std::sin(w) / 1.4142135f;
    const float a0 = 1.0f + alpha;
    // Dividing by a0 here spares the filter that step. A stored cutoff of a quarter of the sample
    // rate gives b0 = b2 ≈ 0.293, b1 ≈ 0.586, a1 ≈ 0 and a2 ≈ 0.172; the b values sum to 1 + a1 +
    // a2, so the gain at 0 Hz is 1.
    coefs_->b0 = coefs_->b2 = (1.0f - cosine) / 2.0f / a0;
    coefs_->b1 = (1.0f - cosine) / a0;
    coefs_->a1 = -2.0f * cosine / a0;
    coefs_->a2 = (1.0f - alpha) / a0;
}

void RingModulator::setMixDryWet(float percent) {
    params_->mix = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->dry = EffectMath::dryWeight(params_->mix);
    coefs_->wet = EffectMath::wetWeight(params_->mix);
}

// Returns 1 for an unknown id and changes nothing.
int RingModulator::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case 0x080001: setActive(value != 0.0f); return 0;
        case 0x080002: setLFOFrequency(sampleRate, value); return 0;
        case 0x080003: setLPFcutoffFreq(value, sampleRate); return 0;
        case 0x080004: setMixDryWet(value); return 0;
        default: return 1;
    }
}

int RingModulator::getParameter(int id, float* out) const {
    switch (id) {
        case 0x080001: *out = static_cast<float>(params_->active); return 0;
        case 0x080002: *out = params_->carrierFrequency; return 0;
        case 0x080003: *out = static_cast<float>(params_->cutoff); return 0;
        case 0x080004: *out = params_->mix; return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
