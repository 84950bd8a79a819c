/*
 * Scales a low-passed copy of the input by a gain that swings between 0 and 1 and adds the dry
 * input, one sample per call. process takes its settings from Coefs and keeps the filter history
 * and carrier phase in States. Both blocks belong to the caller, so setData must supply them
 * before process runs.
 */
#pragma once
// Low-passes the input with one biquad and multiplies it by a raised-cosine
// carrier between 0 and 1, mixed with the dry input. Parameter group 8.

#include <cmath>
#include <cstdint>

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

class RingModulator {
public:
    struct Params {
        std::int32_t active;
        float carrierFrequency;
        std::int32_t cutoff;
        float mix;
    };
    struct Coefs {
        std::int32_t active;
        float carrierFrequency;
        float dry, wet;
        float a1, a2, b0, b1, b2;
    };
    struct States {
        float x1, x2, y1, y2, phase;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setLFOFrequency(int sampleRate, float frequency);
    void setLPFcutoffFreq(float frequency, int sampleRate);
    void setMixDryWet(float percent);
    int setParameter(int id, float value, int sampleRate);
    int getParameter(int id, float* out) const;

    void process(const float* in, float* out) {
        const float x = *in;
        // The bypass leaves the filter history and the phase untouched.
        if (!coefs_->active) {
            *out = x;
            return;
        }
        const Coefs& c = *coefs_;
        States& s = *states_;
        // Nothing divides by a leading term here, so the five coefficients must arrive already
        // normalised.
        const float y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
        // The older value moves first; the other order would copy x into both.
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        // Phase 0 gives a gain of (1 - 1) * 0.5 = 0, phase pi gives (1 + 1) * 0.5 = 1.
        const float carrier = std::cos(s.phase);
        EffectMath::advancePhase(s.phase, c.carrierFrequency);
        *out = y * (1.0f - carrier) * 0.5f * c.wet + x * c.dry;
    }

private:
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
