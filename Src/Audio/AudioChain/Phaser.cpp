/*
 * Converts the phaser's settings into coefficients expressed per sample or as plain weights.
 * Params keeps the clamped values in user units, which getParameter reports, so a limit imposed by
 * the sample rate shows up only in Coefs. The pointers from setData must be in place before init,
 * which clears the states and then runs the setters.
 */
#include "Src/Audio/AudioChain/Phaser.h"

#include <algorithm>
#include <cstring>

namespace BV::AudioChain {

using EffectMath::clampLowFirst;

void Phaser::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int Phaser::init(int sampleRate) {
    std::memset(static_cast<void*>(states_), 0, sizeof(States));
    setActive(0);
    setWidth(1.0f, sampleRate);
    setLFOFrequency(0.0f, sampleRate);
    setLFOType(0);
    setMixDryWet(50.0f);
    setFeedback(0.0f);
    setNumAllPass(0.0f);
    return 0;
}

void Phaser::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

void Phaser::setWidth(float frequency, int sampleRate) {
    params_->width = clampLowFirst(frequency, 1.0f, 20000.0f);
    // A break frequency at or above fs/2 gives an allpass coefficient beyond
    // ±1, an unstable section; low rates sweep up to 0.49·fs instead.
    const float rate = static_cast<float>(sampleRate);
    // Stored as a fraction of the sample rate: 20000 Hz at 8000 Hz is held to 3920 and gives 0.49,
    // while Params still reports 20000.
    coefs_->width = std::min(params_->width, 0.49f * rate) / rate;
}

void Phaser::setLFOFrequency(float frequency, int sampleRate) {
    params_->lfoFrequency = clampLowFirst(frequency, 0.0f, 4.0f);
    // Cycles per sample, so 1 Hz at 48000 Hz gives about 0.0000208. Like the width, it has to be
    // set again when the sample rate changes.
    coefs_->lfoFrequency = params_->lfoFrequency / static_cast<float>(sampleRate);
}

void Phaser::setMixDryWet(float percent) {
    params_->mix = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->dry = EffectMath::dryWeight(params_->mix);
    coefs_->wet = EffectMath::wetWeight(params_->mix);
}

void Phaser::setFeedback(float percent) {
    // Stopping at 99 percent keeps the feedback factor within ±0.99, short of the unity at which a
    // loop stops decaying.
    params_->feedback = clampLowFirst(percent, -99.0f, 99.0f);
    coefs_->feedback = params_->feedback / 100.0f;
}

void Phaser::setLFOType(int type) { params_->lfoType = coefs_->lfoType = type != 0; }

void Phaser::setNumAllPass(float count) {
    // Rounded half away from zero first; NaN ends at 0.
    const float rounded = std::isnan(count) ? 0.0f : std::round(count);
    // Clamping while still in float keeps the integer conversion in range, even for infinity,
    // which ends at MAX_SECTIONS. A count of 3.5 rounds to 4 before the limit applies.
    params_->sections = coefs_->sections =
        static_cast<std::int32_t>(clampLowFirst(rounded, 0.0f, static_cast<float>(MAX_SECTIONS)));
}

int Phaser::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case 0x050001: setActive(value != 0.0f); return 0;
        case 0x050002: setWidth(value, sampleRate); return 0;
        case 0x050003: setLFOFrequency(value, sampleRate); return 0;
        case 0x050004: setFeedback(value); return 0;
        case 0x050005: setMixDryWet(value); return 0;
        case 0x050006: setLFOType(value != 0.0f); return 0;
        case 0x050007: setNumAllPass(value); return 0;
        default: return 1;
    }
}

// An unknown id returns 1 and leaves *out untouched.
int Phaser::getParameter(int id, float* out) const {
    switch (id) {
        case 0x050001: *out = static_cast<float>(params_->active); return 0;
        case 0x050002: *out = params_->width; return 0;
        case 0x050003: *out = params_->lfoFrequency; return 0;
        case 0x050004: *out = params_->feedback; return 0;
        case 0x050005: *out = params_->mix; return 0;
        case 0x050006: *out = static_cast<float>(params_->lfoType); return 0;
        case 0x050007: *out = static_cast<float>(params_->sections); return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
