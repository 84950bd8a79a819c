#include "Src/Audio/AudioChain/Limiter.h"

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

using EffectMath::clampLowFirst;
using EffectMath::decibelsToGain;
using EffectMath::timeConstant;

void Limiter::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int Limiter::init(int sampleRate) {
    setActive(0);
    setThreshold(0.0f);
    setLevel(0.0f);
    setAttack(0.0f, sampleRate);
    setRelease(30.0f, sampleRate);
    states_->gain = 0.0f;
    return 0;
}

void Limiter::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

void Limiter::setThreshold(float decibels) {
    params_->threshold = clampLowFirst(decibels, -96.0f, 0.0f);
    coefs_->threshold = decibelsToGain(params_->threshold);
}

void Limiter::setLevel(float decibels) {
    params_->level = clampLowFirst(decibels, 0.0f, 60.0f);
    coefs_->inputGain = decibelsToGain(params_->level);
}

void Limiter::setAttack(float milliseconds, int sampleRate) {
    params_->attack = clampLowFirst(milliseconds, 0.0f, 2000.0f);
    coefs_->attack = timeConstant(params_->attack, sampleRate);
}

void Limiter::setRelease(float milliseconds, int sampleRate) {
    params_->release = clampLowFirst(milliseconds, 0.0f, 2000.0f);
    coefs_->release = timeConstant(params_->release, sampleRate);
}

int Limiter::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case 0x0C0001: setActive(value != 0.0f); return 0;
        case 0x0C0002: setThreshold(value); return 0;
        case 0x0C0003: setAttack(value, sampleRate); return 0;
        case 0x0C0004: setRelease(value, sampleRate); return 0;
        case 0x0C0005: setLevel(value); return 0;
        default: return 1;
    }
}

int Limiter::getParameter(int id, float* out) const {
    switch (id) {
        case 0x0C0001: *out = static_cast<float>(params_->active); return 0;
        case 0x0C0002: *out = params_->threshold; return 0;
        case 0x0C0003: *out = params_->attack; return 0;
        case 0x0C0004: *out = params_->release; return 0;
        case 0x0C0005: *out = params_->level; return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
