/*
 * Converts the gate's decibel and millisecond settings into the linear threshold and smoothing
 * coefficients that process reads. The numeric setters clamp a value, store it in Params for
 * getParameter and derive the coefficient from the clamped value. setData must run before init.
 * The four time setters have to be called again when the sample rate changes, because the rate is
 * used for the coefficient and not kept.
 */
#include "Src/Audio/AudioChain/NoiseGate.h"

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

using EffectMath::clampLowFirst;
using EffectMath::timeConstant;

void NoiseGate::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int NoiseGate::init(int sampleRate) {
    setActive(0);
    setThreshold(-120.0f);
    setEnvelopeAttack(0.0f, sampleRate);
    setEnvelopeRelease(100.0f, sampleRate);
    setGainSmoothAttack(1.0f, sampleRate);
    setGainSmoothRelease(100.0f, sampleRate);
    return 0;
}

void NoiseGate::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

// Kept in decibels for reading back but compared as a linear level, which spares process a
// logarithm per sample.
void NoiseGate::setThreshold(float decibels) {
    params_->threshold = clampLowFirst(decibels, -120.0f, 0.0f);
    coefs_->threshold = EffectMath::decibelsToGainPrecise(params_->threshold);
}

void NoiseGate::setEnvelopeAttack(float milliseconds, int sampleRate) {
    params_->envelopeAttack = clampLowFirst(milliseconds, 0.0f, 2000.0f);
    coefs_->envelopeAttack = timeConstant(params_->envelopeAttack, sampleRate);
}

void NoiseGate::setEnvelopeRelease(float milliseconds, int sampleRate) {
    params_->envelopeRelease = clampLowFirst(milliseconds, 0.0f, 2000.0f);
    coefs_->envelopeRelease = timeConstant(params_->envelopeRelease, sampleRate);
}

// Attack means the closing of the gate here: the time drives gainFalling, which process uses while
// the gain drops towards 0.
void NoiseGate::setGainSmoothAttack(float milliseconds, int sampleRate) {
    params_->gainAttack = clampLowFirst(milliseconds, 0.0f, 2000.0f);
    coefs_->gainFalling = timeConstant(params_->gainAttack, sampleRate);
}

// Release is the opening, through gainRising.
void NoiseGate::setGainSmoothRelease(float milliseconds, int sampleRate) {
    params_->gainRelease = clampLowFirst(milliseconds, 0.0f, 2000.0f);
    coefs_->gainRising = timeConstant(params_->gainRelease, sampleRate);
}

// Any nonzero value switches the gate on. An unknown id returns 1 and changes nothing.
int NoiseGate::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case 0x090001: setActive(value != 0.0f); return 0;
        case 0x090002: setThreshold(value); return 0;
        case 0x090003: setEnvelopeAttack(value, sampleRate); return 0;
        case 0x090004: setEnvelopeRelease(value, sampleRate); return 0;
        case 0x090005: setGainSmoothAttack(value, sampleRate); return 0;
        case 0x090006: setGainSmoothRelease(value, sampleRate); return 0;
        default: return 1;
    }
}

// Reports the clamped setting; *out is not written for an unknown id.
int NoiseGate::getParameter(int id, float* out) const {
    switch (id) {
        case 0x090001: *out = static_cast<float>(params_->active); return 0;
        case 0x090002: *out = params_->threshold; return 0;
        case 0x090003: *out = params_->envelopeAttack; return 0;
        case 0x090004: *out = params_->envelopeRelease; return 0;
        case 0x090005: *out = params_->gainAttack; return 0;
        case 0x090006: *out = params_->gainRelease; return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
