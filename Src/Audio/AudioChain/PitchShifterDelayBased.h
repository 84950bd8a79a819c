#pragma once
// Shifts the pitch with three taps on a delay line whose delays ramp like
// sawtooth waves a third of a period apart, each faded by a raised-cosine
// window that is silent where its ramp jumps. Parameter group 2.

#include <cmath>
#include <cstdint>

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

class PithchShifterDelayBased {
public:
    static constexpr int LINE_LENGTH = 4096;
    static constexpr int TAPS = 3;
    // A tap's delay reads up to D + 2 behind the newest sample: wider widths
    // (80 ms above about 51 kHz, 30 ms above 136 kHz) would wrap around the line.
    static constexpr float MAX_WIDTH_SAMPLES = LINE_LENGTH - 2;

    struct Params {
        std::int32_t active;
        float width, lfoFrequency, semitones;
        float offsets[TAPS];
    };
    struct Coefs {
        std::int32_t active;
        float width, lfoFrequency;
    };
    struct States {
        float line[LINE_LENGTH];
        std::int32_t write;
        float phases[TAPS];
        float ramps[TAPS];
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setWidth(float milliseconds, int sampleRate);
    void setLFOFrequency(int sampleRate, float frequency);
    // Width 30 ms and the sweep rate that moves each tap at the ratio 2^(s/12).
    void setPitchFactrSemitones(float semitones, int sampleRate);
    int setParameter(int id, float value, int sampleRate);
    int getParameter(int id, float* out) const;

    void process(const float* in, float* out) {
        const float x = *in;
        if (!coefs_->active) {
            *out = x;
            return;
        }
        const Coefs& c = *coefs_;
        States& s = *states_;
        const int w = s.write;
        s.line[w] = x;
        float sum = 0.0f;
        for (int j = 0; j < TAPS; ++j) {
            const float delay = s.ramps[j] * c.width;
            float ramp = s.ramps[j] + c.lfoFrequency;
            if (ramp >= 1.0f)
                ramp -= 1.0f;
            if (ramp <= 0.0f)
                ramp += 1.0f;
            s.ramps[j] = ramp;
            const float y = EffectMath::fractionalRead<LINE_LENGTH - 1>(s.line, w, delay);
            const float window = (1.0f - std::cos(s.phases[j])) * 0.5f;
            EffectMath::advancePhase(s.phases[j], c.lfoFrequency);
            sum += y * window;
        }
        *out = sum * 0.6666667f;
        s.write = (w + 1) & (LINE_LENGTH - 1);
    }

private:
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
