/*
 * Converts compressor settings from decibels and milliseconds into natural-log levels and
 * smoothing coefficients. Setters keep the limited request in Params for getParameter and the
 * derived values in Coefs, where threshold, ratio and knee depend on one another. setData must run
 * before init, and init before the other setters, because these read values that it establishes.
 */
#include "Src/Audio/AudioChain/Compressor.h"

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

using EffectMath::clampLowFirst;
using EffectMath::timeConstant;

namespace {
constexpr double LN_10 = 2.302585092994046;
// Takes decibels / 20 and returns the natural log of the gain: -20 dB gives -1 × 2.3026, which is
// ln 0.1.
float logOf(float quotient) { return static_cast<float>(static_cast<double>(quotient) * LN_10); }
}  // namespace

void Compressor::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int Compressor::init(int sampleRate) {
    setActive(0);
    params_->knee = 0.0f;
    // Knee and slope are set before setThreshold, which subtracts halfKnee to find kneeStart.
    coefs_->halfKnee = 0.0f;
    params_->ratio = 1.0f;
    coefs_->slope = 0.0f;
    coefs_->kneeFactor = 0.0f;
    setThreshold(-96.0f);
    setMakeUp(0.0f);
    setAttack(1.0f, sampleRate);
    setRelease(100.0f, sampleRate);
    // A log gain of 0 is a factor of 1, so the start is without gain reduction.
    states_->logGain = 0.0f;
    return 0;
}

void Compressor::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

void Compressor::setThreshold(float decibels) {
    params_->threshold = clampLowFirst(decibels, -96.0f, 0.0f);
    coefs_->threshold = logOf(params_->threshold / 20.0f);
    // Repeated in setKnee, so the start of the knee is right whichever setter runs last.
    coefs_->kneeStart = coefs_->threshold - coefs_->halfKnee;
}

void Compressor::setRatio(float ratio) {
    params_->ratio = clampLowFirst(ratio, 1.0f, 40.0f);
    // Ratio 1 gives 0, no reduction; ratio 4 gives -0.75, removing three quarters of the excess
    // over the threshold.
    coefs_->slope = 1.0f / params_->ratio - 1.0f;
    // Without a knee the factor is never read.
    coefs_->kneeFactor = coefs_->halfKnee > 0.0f ? coefs_->slope / (coefs_->halfKnee * 4.0f) : 0.0f;
}

void Compressor::setKnee(float decibels) {
    params_->knee = clampLowFirst(decibels, 0.0f, 50.0f);
    // Dividing by 40 instead of 20 halves the width: a 6 dB knee gives 3 dB, about 0.345.
    coefs_->halfKnee = logOf(params_->knee / 40.0f);
    coefs_->kneeStart = coefs_->threshold - coefs_->halfKnee;
    // Multiplied by the squared distance above kneeStart, this factor reaches slope × halfKnee at
    // the knee's upper end, where it meets the straight line. Ratio 4 with a 6 dB knee gives about
    // -0.543.
    coefs_->kneeFactor = coefs_->halfKnee > 0.0f ? coefs_->slope / (coefs_->halfKnee * 4.0f) : 0.0f;
}

void Compressor::setMakeUp(float decibels) {
    params_->makeUp = clampLowFirst(decibels, 0.0f, 36.0f);
    coefs_->makeUp = logOf(params_->makeUp / 20.0f);
}

void Compressor::setAttack(float milliseconds, int sampleRate) {
    params_->attack = clampLowFirst(milliseconds, 0.0f, 2000.0f);
    coefs_->attack = timeConstant(params_->attack, sampleRate);
}

void Compressor::setRelease(float milliseconds, int sampleRate) {
    params_->release = clampLowFirst(milliseconds, 0.0f, 2000.0f);
    coefs_->release = timeConstant(params_->release, sampleRate);
}

int Compressor::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case 0x0A0001: setActive(value != 0.0f); return 0;
        case 0x0A0002: setThreshold(value); return 0;
        case 0x0A0003: setRatio(value); return 0;
        case 0x0A0004: setKnee(value); return 0;
        case 0x0A0005: setMakeUp(value); return 0;
        case 0x0A0006: setAttack(value, sampleRate); return 0;
        case 0x0A0007: setRelease(value, sampleRate); return 0;
        default: return 1;
    }
}

int Compressor::getParameter(int id, float* out) const {
    switch (id) {
        case 0x0A0001: *out = static_cast<float>(params_->active); return 0;
        case 0x0A0002: *out = params_->threshold; return 0;
        case 0x0A0003: *out = params_->ratio; return 0;
        case 0x0A0004: *out = params_->knee; return 0;
        case 0x0A0005: *out = params_->makeUp; return 0;
        case 0x0A0006: *out = params_->attack; return 0;
        case 0x0A0007: *out = params_->release; return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
