#pragma once
// One read point on a short delay line, swept from zero delay by an LFO,
// with feedback, mixed with the dry input. Parameter group 4.

#include <cstdint>

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

class Flanger {
public:
    static constexpr int LINE_LENGTH = 1024;

    struct Params {
        std::int32_t active;
        float width, lfoFrequency;
        std::int32_t lfoType;
        float mix, feedback;
    };
    struct Coefs {
        std::int32_t active;
        float width, lfoFrequency;
        std::int32_t lfoType;
        float dry, wet, feedback;
    };
    struct States {
        float line[LINE_LENGTH];
        float last, phase;
        std::int32_t write;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setWidth(float milliseconds, int sampleRate);
    void setLFOFrequency(float frequency, int sampleRate);
    void setMixDryWet(float percent);
    void setFeedback(float percent);
    void setLFOType(int type);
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
        s.line[w] = s.last * c.feedback + x;
        const float delay = EffectMath::lfoDelay(s.phase, c.lfoType, c.width, 0.0f);
        EffectMath::advancePhase(s.phase, c.lfoFrequency);
        const float y = EffectMath::fractionalRead<LINE_LENGTH - 1>(s.line, w, delay);
        s.last = y;
        s.write = (w + 1) & (LINE_LENGTH - 1);
        *out = x * c.dry + y * c.wet;
    }

private:
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
