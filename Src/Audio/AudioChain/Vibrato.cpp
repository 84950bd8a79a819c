/*
 * Turns the vibrato's user settings into the values its per-sample loop reads. Params keeps
 * milliseconds and hertz for getParameter, while Coefs holds the same settings in samples and
 * cycles per sample. setData must run before anything else, as the other methods write through its
 * pointers, and a new sample rate requires setting width and frequency again.
 */
#include "Src/Audio/AudioChain/Vibrato.h"

#include <algorithm>
#include <cstring>

namespace BV::AudioChain {

using EffectMath::clampLowFirst;

void Vibrato::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int Vibrato::init(int sampleRate) {
    // Clears the delay line, write index and phase together, so no old sound is read back.
    std::memset(static_cast<void*>(states_), 0, sizeof(States));
    setActive(0);
    setWidth(0.0f, sampleRate);
    setLFOFrequency(sampleRate, 0.0f);
    return 0;
}

void Vibrato::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

void Vibrato::setWidth(float milliseconds, int sampleRate) {
    params_->width = clampLowFirst(milliseconds, 0.0f, 10.0f);
    const auto samples = static_cast<float>(sampleRate * (static_cast<double>(params_->width) / 1000.0));
    // Only the coefficient is limited to the line: 10 ms at 192000 Hz is 1920 samples, held to
    // 1022, while getParameter still reports 10.
    coefs_->width = std::min(samples, MAX_WIDTH_SAMPLES);
}

void Vibrato::setLFOFrequency(int sampleRate, float frequency) {
    params_->lfoFrequency = clampLowFirst(frequency, 0.0f, 20.0f);
    // The rate must not be 0: init would then store 0 / 0, a NaN.
    coefs_->lfoFrequency = params_->lfoFrequency / static_cast<float>(sampleRate);
}

int Vibrato::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case 0x010001: setActive(value != 0.0f); return 0;
        case 0x010002: setWidth(value, sampleRate); return 0;
        case 0x010003: setLFOFrequency(sampleRate, value); return 0;
        // An unknown id changes nothing and returns 1.
        default: return 1;
    }
}

int Vibrato::getParameter(int id, float* out) const {
    switch (id) {
        case 0x010001: *out = static_cast<float>(params_->active); return 0;
        case 0x010002: *out = params_->width; return 0;
        case 0x010003: *out = params_->lfoFrequency; return 0;
        default: return 1;
    }
}

}  // namespace BV::AudioChain
