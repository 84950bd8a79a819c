/*
 * Turns settings in milliseconds, percent, decibels and hertz into the coefficients that the
 * reverb's per-sample loop reads. The setters for continuous values clamp into Params, which
 * getParameter reports, and derive Coefs from the clamped value. setData must come first, because
 * everything here works through its pointers; init then clears the delay lines and applies the
 * defaults.
 */
#include "Src/Audio/AudioChain/MooreReverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BV::AudioChain {

using EffectMath::allpassCoefficient;
using EffectMath::clampCutoff;
using EffectMath::clampLowFirst;

namespace {
// Lengths in samples at full room size. The read in process looks one sample further back, so a
// tuning must not exceed COMB_LENGTH - 2.
constexpr int COMB_TUNINGS[MooreReverb::COMB_COUNT] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int ALLPASS_TUNINGS[MooreReverb::ALLPASS_COUNT] = {225, 341, 441, 556};
}  // namespace

void MooreReverb::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int MooreReverb::init(int sampleRate) {
    std::memset(static_cast<void*>(states_), 0, sizeof(States));
    setActive(0);
    setMixDryWet(100.0f);
    setLevel(0.0f);
    setDamping(0.5f);
    setRoomSize(100.0f);
    setDecay(0.5f);
    setPreDelay(0.0f, static_cast<float>(sampleRate));
    setLpCuttoff(20000.0f, sampleRate);
    setHpCuttoff(20.0f, sampleRate);
    for (int i = 0; i < ALLPASS_COUNT; ++i)
        coefs_->allpasses[i] = {0.5f, ALLPASS_TUNINGS[i]};
    return 0;
}

void MooreReverb::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

// The 170 ms limit does not bound the sample count by itself: it gives 8160 at 48000 Hz but 16320
// at 96000 Hz, which the cap cuts to 8190. Params keeps the milliseconds before that cap.
void MooreReverb::setPreDelay(float milliseconds, float sampleRate) {
    params_->preDelay = clampLowFirst(milliseconds, 0.0f, 170.0f);
    const float samples = params_->preDelay * sampleRate / 1000.0f;
    // Casting NaN or infinity to int is undefined, so such a result becomes no pre-delay.
    const int rounded = std::isfinite(samples) ? static_cast<int>(std::round(samples)) : 0;
    coefs_->preDelay = std::min(rounded, MAX_PRE_DELAY);
}

void MooreReverb::setDamping(float damping) {
    params_->damping = clampLowFirst(damping, 0.0f, 1.0f);
    // Damping 0.5 gives weights 0.2 and 0.8. They sum to 1, so the filter leaves a constant level
    // alone and feedback sets the loop gain there.
    const float d = params_->damping * 0.4f;
    for (Comb& comb : coefs_->combs) {
        comb.damping = d;
        comb.undamped = 1.0f - d;
    }
}

void MooreReverb::setRoomSize(float roomSize) {
    params_->roomSize = clampLowFirst(roomSize, 0.0f, 100.0f);
    // Maps 0..100 to a scale of 0.1..1.0. Size 50 gives 0.55, which shortens the first comb from
    // 1116 to 613 samples, the fraction being dropped.
    const auto scale = static_cast<float>(static_cast<double>(params_->roomSize) * 0.009 + 0.1);
    for (int i = 0; i < COMB_COUNT; ++i)
        coefs_->combs[i].length = static_cast<std::int32_t>(static_cast<float>(COMB_TUNINGS[i]) * scale);
}

void MooreReverb::setDecay(float decay) {
    params_->decay = clampLowFirst(decay, 0.0f, 1.0f);
    // Decay 0..1 becomes feedback 0.7..0.98, and 0.5 gives 0.84. Staying below 1 makes the comb
    // loops die away.
    for (Comb& comb : coefs_->combs)
        comb.feedback = params_->decay * 0.28f + 0.7f;
}

void MooreReverb::setLpCuttoff(float frequency, int sampleRate) {
    params_->lowPassCutoff = clampCutoff(frequency, sampleRate);
    coefs_->lowPass = allpassCoefficient(params_->lowPassCutoff, sampleRate);
}

void MooreReverb::setHpCuttoff(float frequency, int sampleRate) {
    params_->highPassCutoff = clampCutoff(frequency, sampleRate);
    coefs_->highPass = allpassCoefficient(params_->highPassCutoff, sampleRate);
}

void MooreReverb::setMixDryWet(float percent) {
    params_->mix = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->dry = EffectMath::dryWeight(params_->mix);
    coefs_->wet = EffectMath::wetWeight(params_->mix);
}

void MooreReverb::setLevel(float decibels) {
    params_->level = clampLowFirst(decibels, -96.0f, 0.0f);
    coefs_->level = EffectMath::decibelsToGain(params_->level);
}

// Returns 1 for an unknown id and changes nothing. Only the pre-delay and the two cutoffs depend
// on the sample rate.
int MooreReverb::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case 0x0D0001: setPreDelay(value, static_cast<float>(sampleRate)); return 0;
        case 0x0D0002: setActive(value != 0.0f); return 0;
        case 0x0D0003: setRoomSize(value); return 0;
        case 0x0D0004: setDecay(value); return 0;
        case 0x0D0005: setDamping(value); return 0;
        case 0x0D0006: setMixDryWet(value); return 0;
        case 0x0D0007: setLpCuttoff(value, sampleRate); return 0;
        case 0x0D0008: setHpCuttoff(value, sampleRate); return 0;
        case 0x0D0009: setLevel(value); return 0;
        default: return 1;
    }
}

int MooreReverb::getParameter(int id, float* out) const {
    switch (id) {
        case 0x0D0001: *out = params_->preDelay; return 0;
        case 0x0D0002: *out = static_cast<float>(params_->active); return 0;
        case 0x0D0003: *out = params_->roomSize; return 0;
        case 0x0D0004: *out = params_->decay; return 0;
        case 0x0D0005: *out = params_->damping; return 0;
        case 0x0D0006: *out = params_->mix; return 0;
        case 0x0D0007: *out = params_->lowPassCutoff; return 0;
        case 0x0D0008: *out = params_->highPassCutoff; return 0;
        case 0x0D0009: *out = params_->level; return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
