/*
 * Turns user settings into the per-sample values that drive the three delay taps. Each setter
 * keeps the clamped setting in Params for reading back and the converted one in Coefs for process.
 * setData has to come first, since init and the setters write through its pointers.
 */
#include "Src/Audio/AudioChain/PitchShifterDelayBased.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BV::AudioChain {

using EffectMath::clampLowFirst;

namespace {
constexpr float TWO_PI = 6.2831855f;
// Thirds of a turn. Raised-cosine windows spaced this way always add up to 1.5, which process
// cancels with its factor 0.6666667.
constexpr float OFFSETS[PithchShifterDelayBased::TAPS] = {0.0f, 2.0943952f, 4.1887903f};
constexpr double SEMITONE_WIDTH_SECONDS = 0.03;

// 80 ms is 3840 samples at 48000 Hz, but 7680 at 96000 Hz, which is cut to 4094.
float widthInSamples(float milliseconds, int sampleRate) {
    const auto samples = static_cast<float>(sampleRate * (static_cast<double>(milliseconds) / 1000.0));
    return std::min(samples, PithchShifterDelayBased::MAX_WIDTH_SAMPLES);
}
}  // namespace

void PithchShifterDelayBased::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int PithchShifterDelayBased::init(int sampleRate) {
    std::memset(static_cast<void*>(states_), 0, sizeof(States));
    setActive(0);
    setWidth(0.0f, sampleRate);
    setLFOFrequency(sampleRate, 0.0f);
    params_->semitones = 0.0f;
    // Runs after setLFOFrequency because the ramp direction depends on the stored sign. The ramps
    // start at 0, 1/3 and 2/3, in step with the window phases.
    for (int j = 0; j < TAPS; ++j) {
        params_->offsets[j] = OFFSETS[j];
        states_->phases[j] = OFFSETS[j];
        const float ramp = OFFSETS[j] / TWO_PI;
        states_->ramps[j] = params_->lfoFrequency < 0.0f ? 1.0f - ramp : ramp;
    }
    return 0;
}

void PithchShifterDelayBased::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

void PithchShifterDelayBased::setWidth(float milliseconds, int sampleRate) {
    params_->width = clampLowFirst(milliseconds, 0.0f, 80.0f);
    coefs_->width = widthInSamples(params_->width, sampleRate);
}

void PithchShifterDelayBased::setLFOFrequency(int sampleRate, float frequency) {
    params_->lfoFrequency = clampLowFirst(frequency, -200.0f, 200.0f);
    coefs_->lfoFrequency = params_->lfoFrequency / static_cast<float>(sampleRate);
}

// The delay must change by 1 − 2^(s/12) seconds per second, so +12 semitones needs −33.3 Hz over
// 30 ms and −12 needs about 16.7 Hz. Even +30 needs only about −155 Hz, within the ±200 limit.
// This overwrites width and LFO frequency, so a later call to either setter changes the shift
// while the stored semitones stay.
void PithchShifterDelayBased::setPitchFactrSemitones(float semitones, int sampleRate) {
    params_->semitones = clampLowFirst(semitones, -30.0f, 30.0f);
    params_->width = static_cast<float>(SEMITONE_WIDTH_SECONDS * 1000.0);
    coefs_->width = widthInSamples(params_->width, sampleRate);
    const double rate = (1.0 - std::pow(2.0, static_cast<double>(params_->semitones) / 12.0)) / SEMITONE_WIDTH_SECONDS;
    setLFOFrequency(sampleRate, static_cast<float>(rate));
}

int PithchShifterDelayBased::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case 0x020001: setActive(value != 0.0f); return 0;
        case 0x020002: setWidth(value, sampleRate); return 0;
        case 0x020003: setLFOFrequency(sampleRate, value); return 0;
        case 0x020004: setPitchFactrSemitones(value, sampleRate); return 0;
        default: return 1;
    }
}

int PithchShifterDelayBased::getParameter(int id, float* out) const {
    switch (id) {
        case 0x020001: *out = static_cast<float>(params_->active); return 0;
        case 0x020002: *out = params_->width; return 0;
        case 0x020003: *out = params_->lfoFrequency; return 0;
        case 0x020004: *out = params_->semitones; return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
