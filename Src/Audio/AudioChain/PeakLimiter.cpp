/*
 * Fills the limiter's coefficients from user-facing settings. Each setter clamps its value, keeps
 * it in Params in its own unit for getParameter, and writes the linear form that process reads
 * from Coefs. setData has to run first, since init and the setters write through those pointers.
 */
#include "Src/Audio/AudioChain/PeakLimiter.h"

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

using EffectMath::clampLowFirst;

void PeakLimiter::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

// The three constants belong together. 0.9304274 to the 64th power is about 1/101, so after 64
// attack samples 1/101 of the gap to the target remains. Aiming 1.01 times higher cancels that
// remainder: from 0 toward 1.01, the envelope reaches 1.01 · 100/101 = 1.0.
void PeakLimiter::initClipingControl() {
    coefs_->overshootScale = 0.00990099f;
    coefs_->overshootGain = 1.01f;
    coefs_->attack = 0.9304274f;
}

int PeakLimiter::init(int sampleRate) {
    setActive(0);
    setThreshold(0.0f);
    setLevel(0.0f);
    setRelease(30.0f, sampleRate);
    initClipingControl();
    states_->readIndex = 0;
    // Writing one slot behind the read index gives the look-ahead: a sample stored in slot 63 now
    // is read 63 calls later.
    states_->writeIndex = DELAY - 1;
    return 0;
}

void PeakLimiter::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

void PeakLimiter::setThreshold(float decibels) {
    params_->threshold = clampLowFirst(decibels, -96.0f, 0.0f);
    coefs_->threshold = EffectMath::decibelsToGainPrecise(params_->threshold);
}

void PeakLimiter::setLevel(float decibels) {
    params_->level = clampLowFirst(decibels, 0.0f, 60.0f);
    coefs_->inputGain = EffectMath::decibelsToGainPrecise(params_->level);
}

void PeakLimiter::setRelease(float milliseconds, int sampleRate) {
    params_->release = clampLowFirst(milliseconds, 0.0f, 2000.0f);
    coefs_->release = EffectMath::timeConstant(params_->release, sampleRate);
}

int PeakLimiter::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case 0x100001: setActive(value != 0.0f); return 0;
        case 0x100002: setThreshold(value); return 0;
        case 0x100003: setRelease(value, sampleRate); return 0;
        case 0x100004: setLevel(value); return 0;
        default: return 1;
    }
}

int PeakLimiter::getParameter(int id, float* out) const {
    switch (id) {
        case 0x100001: *out = static_cast<float>(params_->active); return 0;
        case 0x100002: *out = params_->threshold; return 0;
        case 0x100003: *out = params_->release; return 0;
        case 0x100004: *out = params_->level; return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
