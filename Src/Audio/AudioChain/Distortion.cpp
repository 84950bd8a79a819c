#include "Src/Audio/AudioChain/Distortion.h"

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

using EffectMath::clampLowFirst;
using EffectMath::decibelsToGain;

void Distortion::setData(Params* params, Coefs* coefs, States*) {
    params_ = params;
    coefs_ = coefs;
}

int Distortion::init(int) {
    setActive(0);
    setDrive(0.0f);
    setDistType(0.0f);
    setLevel(0.0f);
    setMixDryWet(0.0f);
    return 0;
}

void Distortion::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

void Distortion::setDrive(float decibels) {
    params_->drive = clampLowFirst(decibels, 0.0f, 96.0f);
    coefs_->drive = decibelsToGain(params_->drive);
}

void Distortion::setDistType(float curve) {
    params_->curve = coefs_->curve = static_cast<std::int32_t>(clampLowFirst(curve, 0.0f, 3.0f) + 0.5f);
}

void Distortion::setLevel(float decibels) {
    params_->level = clampLowFirst(decibels, -96.0f, 0.0f);
    coefs_->level = decibelsToGain(params_->level);
}

void Distortion::setMixDryWet(float percent) {
    params_->mix = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->dry = EffectMath::dryWeight(params_->mix);
    coefs_->wet = EffectMath::wetWeight(params_->mix);
}

int Distortion::setParameter(int id, float value, int) {
    switch (id) {
        case 0x0B0001: setActive(value != 0.0f); return 0;
        case 0x0B0002: setDrive(value); return 0;
        case 0x0B0003: setDistType(value); return 0;
        case 0x0B0004: setLevel(value); return 0;
        case 0x0B0005: setMixDryWet(value); return 0;
        default: return 1;
    }
}

int Distortion::getParameter(int id, float* out) const {
    switch (id) {
        case 0x0B0001: *out = static_cast<float>(params_->active); return 0;
        case 0x0B0002: *out = params_->drive; return 0;
        case 0x0B0003: *out = static_cast<float>(params_->curve); return 0;
        case 0x0B0004: *out = params_->level; return 0;
        case 0x0B0005: *out = params_->mix; return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
