#include "Src/Audio/AudioChain/Echo.h"

#include <algorithm>
#include <cstring>

namespace BV::AudioChain {

using EffectMath::allpassCoefficient;
using EffectMath::clampCutoff;
using EffectMath::clampLowFirst;

void Echo::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int Echo::init(int sampleRate) {
    std::memset(static_cast<void*>(states_), 0, sizeof(States));
    setActive(0);
    setDelay(0.0f, sampleRate);
    setMixDryWet(50.0f);
    setFeedback(0.0f);
    setLpCuttoff(1000.0f, sampleRate);
    setHpCuttoff(20.0f, sampleRate);
    setHpLpActive(0, sampleRate);
    return 0;
}

void Echo::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

void Echo::setDelay(float milliseconds, int sampleRate) {
    params_->delay = clampLowFirst(milliseconds, 0.0f, 1100.0f);
    const auto samples = static_cast<float>(sampleRate * (static_cast<double>(params_->delay) / 1000.0));
    coefs_->delay = std::min(samples, MAX_DELAY_SAMPLES);
}

void Echo::setMixDryWet(float percent) {
    params_->mix = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->dry = EffectMath::dryWeight(params_->mix);
    coefs_->wet = EffectMath::wetWeight(params_->mix);
}

void Echo::setFeedback(float percent) {
    params_->feedback = clampLowFirst(percent, -99.0f, 99.0f);
    coefs_->feedback = params_->feedback / 100.0f;
}

void Echo::setHpLpActive(int active, int sampleRate) {
    params_->filtersActive = active;
    if (active) {
        coefs_->lowPass = allpassCoefficient(params_->lowPassCutoff, sampleRate);
        coefs_->highPass = allpassCoefficient(params_->highPassCutoff, sampleRate);
    } else {
        // The low-pass stays a two-point average; the high-pass passes everything.
        coefs_->lowPass = 0.0f;
        coefs_->highPass = -1.0f;
    }
}

void Echo::setLpCuttoff(float frequency, int sampleRate) {
    params_->lowPassCutoff = clampCutoff(frequency, sampleRate);
    coefs_->lowPass = allpassCoefficient(params_->lowPassCutoff, sampleRate);
}

void Echo::setHpCuttoff(float frequency, int sampleRate) {
    params_->highPassCutoff = clampCutoff(frequency, sampleRate);
    coefs_->highPass = allpassCoefficient(params_->highPassCutoff, sampleRate);
}

int Echo::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case 0x030001: setActive(value != 0.0f); return 0;
        case 0x030002: setDelay(value, sampleRate); return 0;
        case 0x030003: setMixDryWet(value); return 0;
        case 0x030004: setFeedback(value); return 0;
        case 0x030005: setHpLpActive(value != 0.0f, sampleRate); return 0;
        case 0x030006: setLpCuttoff(value, sampleRate); return 0;
        case 0x030007: setHpCuttoff(value, sampleRate); return 0;
        default: return 1;
    }
}

int Echo::getParameter(int id, float* out) const {
    switch (id) {
        case 0x030001: *out = static_cast<float>(params_->active); return 0;
        case 0x030002: *out = params_->delay; return 0;
        case 0x030003: *out = params_->mix; return 0;
        case 0x030004: *out = params_->feedback; return 0;
        case 0x030005: *out = static_cast<float>(params_->filtersActive); return 0;
        case 0x030006: *out = params_->lowPassCutoff; return 0;
        case 0x030007: *out = params_->highPassCutoff; return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
