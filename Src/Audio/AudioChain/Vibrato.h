#pragma once
// One read point on a delay line whose delay a raised-cosine LFO sweeps
// between 0 and the width (up to 10 ms). Parameter group 1.

#include <cmath>
#include <cstdint>

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

class Vibrato {
public:
    static constexpr int LINE_LENGTH = 1024;
    // A delay of D reads up to D + 2 behind the newest sample: wider widths
    // (10 ms above about 102 kHz) would wrap around the line.
    static constexpr float MAX_WIDTH_SAMPLES = LINE_LENGTH - 2;

    struct Params {
        std::int32_t active;
        float width, lfoFrequency;
    };
    struct Coefs {
        std::int32_t active;
        float width, lfoFrequency;
    };
    struct States {
        float line[LINE_LENGTH];
        std::int32_t write;
        float phase;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setWidth(float milliseconds, int sampleRate);
    void setLFOFrequency(int sampleRate, float frequency);
    int setParameter(int id, float value, int sampleRate);
    int getParameter(int id, float* out) const;

    void process(const float* in, float* out) {
        const float x = *in;
        if (!coefs_->active) {
            *out = x;
            return;
        }
        States& s = *states_;
        const int w = s.write;
        s.line[w] = x;
        const float c = std::cos(s.phase);
        EffectMath::advancePhase(s.phase, coefs_->lfoFrequency);
        const float delay = coefs_->width * (1.0f - c) * 0.5f;
        *out = EffectMath::fractionalRead<LINE_LENGTH - 1>(s.line, w, delay);
        s.write = (w + 1) & (LINE_LENGTH - 1);
    }

private:
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
