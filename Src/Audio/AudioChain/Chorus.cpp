/*
 * Turns chorus settings in milliseconds, hertz and percent into the per-sample values that the
 * inline process in the header reads. A setter stores the limited request in Params for
 * getParameter and the derived value in Coefs. setData must supply the three blocks before init,
 * which empties the delay line and applies the defaults. Values derived from the sample rate are
 * not refreshed by themselves, so a new rate needs init or the timed setters again.
 */
#include "Src/Audio/AudioChain/Chorus.h"

#include <cmath>
#include <cstring>

namespace BV::AudioChain {

using EffectMath::clampLowFirst;

namespace {
// 7 ms at 48000 Hz gives 336 samples; fractions are kept, so a delay need not be a whole number of
// samples.
float samplesOf(float milliseconds, int sampleRate) {
    return static_cast<float>(sampleRate * (static_cast<double>(milliseconds) / 1000.0));
}

// Half away from zero; 0 for an infinite or NaN value.
int roundedOrZero(float value) { return std::isfinite(value) ? static_cast<int>(std::round(value)) : 0; }
}  // namespace

void Chorus::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int Chorus::init(int sampleRate) {
    // Must come before setNumTaps, which writes the starting phases into this same block.
    std::memset(static_cast<void*>(states_), 0, sizeof(States));
    setActive(0);
    setDelay(0.0f, sampleRate);
    setWidth(7.0f, sampleRate);
    setLFOFrequency(1.0f, sampleRate);
    setMixDryWet(50.0f);
    setFeedback(0.0f);
    setLFOType(0);
    setNumTaps(2);
    return 0;
}

void Chorus::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

void Chorus::setDelay(float milliseconds, int sampleRate) {
    // Delay and width are limited to 20 ms apiece, together 1920 samples at 48000 Hz, under the
    // line length of 2048.
    params_->delay = clampLowFirst(milliseconds, 0.0f, 20.0f);
    coefs_->delay = samplesOf(params_->delay, sampleRate);
}

void Chorus::setWidth(float milliseconds, int sampleRate) {
    params_->width = clampLowFirst(milliseconds, 0.0f, 20.0f);
    coefs_->width = samplesOf(params_->width, sampleRate);
}

void Chorus::setLFOFrequency(float frequency, int sampleRate) {
    params_->lfoFrequency = clampLowFirst(frequency, 0.0f, 8.0f);
    // Cycles per sample: 1 Hz at 48000 Hz is about 0.0000208.
    coefs_->lfoFrequency = params_->lfoFrequency / static_cast<float>(sampleRate);
}

void Chorus::setMixDryWet(float percent) {
    params_->mix = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->dry = (100.0f - params_->mix) / 100.0f;
    coefs_->wet = params_->mix / 100.0f;
}

void Chorus::setFeedback(float percent) {
    // Keeps the coefficient within ±0.99, below unity, so the recirculated signal dies away; a
    // negative value inverts it.
    params_->feedback = clampLowFirst(percent, -99.0f, 99.0f);
    coefs_->feedback = params_->feedback / 100.0f;
}

void Chorus::setLFOType(int type) { params_->lfoType = coefs_->lfoType = type; }

void Chorus::setNumTaps(int taps) {
    // The phases exist for three taps, so more are limited to three. A count of zero or
    // less is kept as given and leaves no taps; its scale is 0 rather than 1/0, so that
    // the empty sum stays 0 instead of becoming NaN.
    const int n = taps > MAX_TAPS ? MAX_TAPS : taps;
    params_->taps = coefs_->taps = n;
    coefs_->tapScale = n != 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    // Spreads the taps over one turn: two start at 0 and π, three at 0, 2π/3 and 4π/3. Setting the
    // count again restarts the sweep from these phases.
    for (int k = 0; k < n; ++k) {
        const float twice = 2.0f * static_cast<float>(k);
        states_->phases[k] =
            static_cast<float>(static_cast<double>(twice) * 3.141592653589793 * static_cast<double>(coefs_->tapScale));
    }
}

int Chorus::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case 0x070001: setActive(value != 0.0f); return 0;
        case 0x070002: setDelay(value, sampleRate); return 0;
        case 0x070003: setWidth(value, sampleRate); return 0;
        case 0x070004: setLFOFrequency(value, sampleRate); return 0;
        // Rounding makes 2.5 three taps. The finite check matters because converting NaN or
        // infinity to int is undefined.
        case 0x070005: setNumTaps(roundedOrZero(value)); return 0;
        case 0x070006: setMixDryWet(value); return 0;
        case 0x070007: setLFOType(roundedOrZero(value)); return 0;
        case 0x070008: setFeedback(value); return 0;
        default: return 1;
    }
}

int Chorus::getParameter(int id, float* out) const {
    switch (id) {
        case 0x070001: *out = static_cast<float>(params_->active); return 0;
        case 0x070002: *out = params_->delay; return 0;
        case 0x070003: *out = params_->width; return 0;
        case 0x070004: *out = params_->lfoFrequency; return 0;
        case 0x070005: *out = static_cast<float>(params_->taps); return 0;
        case 0x070006: *out = params_->mix; return 0;
        case 0x070007: *out = static_cast<float>(params_->lfoType); return 0;
        case 0x070008: *out = params_->feedback; return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
