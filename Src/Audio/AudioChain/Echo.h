#pragma once
// Feedback delay up to 1100 ms whose fed-back signal passes a first-order
// low-pass and high-pass, so every repeat is darker and thinner than the one
// before. Parameter group 3.

#include <cstdint>

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

class Echo {
public:
    static constexpr int LINE_LENGTH = 65536;
    static constexpr int LINE_MASK = LINE_LENGTH - 1;
    // The two-point read reaches two samples past the delay: longer delays
    // would wrap round the line, so fast rates get the longest that fits.
    static constexpr float MAX_DELAY_SAMPLES = static_cast<float>(LINE_LENGTH - 2);

    struct Params {
        std::int32_t active;
        float delay, mix, feedback;
        std::int32_t filtersActive;
        float lowPassCutoff, highPassCutoff;
    };
    struct Coefs {
        std::int32_t active;
        float delay, dry, wet, feedback, lowPass, highPass;
    };
    struct States {
        float line[LINE_LENGTH];
        float feedback;
        std::int32_t write;
        EffectMath::AllpassSection lowPass, highPass;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setDelay(float milliseconds, int sampleRate);
    void setMixDryWet(float percent);
    void setFeedback(float percent);
    void setHpLpActive(int active, int sampleRate);
    void setLpCuttoff(float frequency, int sampleRate);
    void setHpCuttoff(float frequency, int sampleRate);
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
        s.line[w] = x + s.feedback;
        const int n = static_cast<int>(coefs_->delay);
        const float f = coefs_->delay - static_cast<float>(n);
        const float y = (1.0f - f) * s.line[(w - n - 1) & LINE_MASK] + f * s.line[(w - n - 2) & LINE_MASK];
        const float low = (s.lowPass.run(y, coefs_->lowPass) + y) * 0.5f;
        const float high = (low - s.highPass.run(low, coefs_->highPass)) * 0.5f;
        s.feedback = high * coefs_->feedback;
        s.write = (w + 1) & LINE_MASK;
        *out = x * coefs_->dry + y * coefs_->wet;
    }

private:
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
