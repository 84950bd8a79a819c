/*
 * Each process call handles one sample: the previous chain output, scaled by the feedback, is
 * added to the input, the sum runs through the allpass sections in turn, and the result is blended
 * with the untouched input. States carries the chain output, LFO phase and section memory between
 * samples. The data pointers start null, so they must be set before process runs.
 */
#pragma once
// Up to sixteen first-order allpass sections whose common break frequency an
// LFO sweeps between 0 and a width, with feedback, mixed with the dry input.
// Parameter group 5.

#include <cmath>
#include <cstdint>

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

class Phaser {
public:
    static constexpr int MAX_SECTIONS = 16;

    struct Params {
        std::int32_t active;
        float width, lfoFrequency;
        std::int32_t lfoType;
        float mix, feedback;
        std::int32_t sections;
    };
    struct Coefs {
        std::int32_t active;
        float width, lfoFrequency;
        std::int32_t lfoType;
        float dry, wet, feedback;
        std::int32_t sections;
    };
    struct States {
        float last, phase, coefficient;
        EffectMath::AllpassSection sections[MAX_SECTIONS];
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setWidth(float frequency, int sampleRate);
    void setLFOFrequency(float frequency, int sampleRate);
    void setMixDryWet(float percent);
    void setFeedback(float percent);
    void setLFOType(int type);
    void setNumAllPass(float count);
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
        // last is the chain output of the previous sample, before the dry/wet mix, so the loop has
        // a one-sample delay.
        float u = c.feedback * s.last + x;
        const float psi = s.phase;
        // Type 0 starts at 0 and peaks at phase π; the other shape starts at the full width and
        // reaches 0 at π.
        const float d =
            c.lfoType == 0 ? c.width * (1.0f - std::cos(psi)) * 0.5f : c.width * std::fabs(psi / 3.1415927f - 1.0f);
        EffectMath::advancePhase(s.phase, c.lfoFrequency);
        // One tangent serves every section in this sample: d = 0 gives −1, d = 0.25 gives 0.
        s.coefficient = static_cast<float>(std::tan(3.141592653589793 * static_cast<double>(d) - 0.7853981633974483));
        for (int i = 0; i < c.sections; ++i) {
            // y = a·(u − y1) + x1
            u = s.sections[i].run(u, s.coefficient);
        }
        s.last = u;
        *out = u * c.wet + x * c.dry;
    }

private:
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
