#include "Src/Audio/AudioChain/Flanger.h"

#include <cstring>

namespace BV::AudioChain {

using EffectMath::clampLowFirst;

void Flanger::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int Flanger::init(int sampleRate) {
    std::memset(static_cast<void*>(states_), 0, sizeof(States));
    setActive(0);
    setWidth(0.0f, sampleRate);
    setLFOFrequency(0.0f, sampleRate);
    setFeedback(0.0f);
    setMixDryWet(50.0f);
    setLFOType(0);
    return 0;
}

void Flanger::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

void Flanger::setWidth(float milliseconds, int sampleRate) {
    params_->width = clampLowFirst(milliseconds, 0.0f, 20.0f);
    coefs_->width = static_cast<float>(sampleRate * (static_cast<double>(params_->width) / 1000.0));
}

void Flanger::setLFOFrequency(float frequency, int sampleRate) {
    params_->lfoFrequency = clampLowFirst(frequency, 0.0f, 6.0f);
    coefs_->lfoFrequency = params_->lfoFrequency / static_cast<float>(sampleRate);
}

void Flanger::setMixDryWet(float percent) {
    params_->mix = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->dry = EffectMath::dryWeight(params_->mix);
    coefs_->wet = EffectMath::wetWeight(params_->mix);
}

void Flanger::setFeedback(float percent) {
    params_->feedback = clampLowFirst(percent, -99.0f, 99.0f);
    coefs_->feedback = params_->feedback / 100.0f;
}

void Flanger::setLFOType(int type) { params_->lfoType = coefs_->lfoType = type; }

int Flanger::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case 0x040001: setActive(value != 0.0f); return 0;
        case 0x040002: setWidth(value, sampleRate); return 0;
        case 0x040003: setLFOFrequency(value, sampleRate); return 0;
        case 0x040004: setFeedback(value); return 0;
        case 0x040005: setMixDryWet(value); return 0;
        case 0x040006: setLFOType(value != 0.0f); return 0;
        default: return 1;
    }
}

int Flanger::getParameter(int id, float* out) const {
    switch (id) {
        case 0x040001: *out = static_cast<float>(params_->active); return 0;
        case 0x040002: *out = params_->width; return 0;
        case 0x040003: *out = params_->lfoFrequency; return 0;
        case 0x040004: *out = params_->feedback; return 0;
        case 0x040005: *out = params_->mix; return 0;
        case 0x040006: *out = static_cast<float>(params_->lfoType); return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
