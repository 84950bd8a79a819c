/*
 * Runs a modulated multi-tap delay inline, one sample per call, on memory owned by the caller.
 * Params holds the settings as reported, Coefs what process reads, and States the line, LFO phases
 * and feedback that carry over between calls. setData and then init must run before process, which
 * uses the pointers unchecked.
 */
#pragma once
// Up to three taps on a delay line, swept by LFOs spread evenly in phase
// around a base delay, averaged and mixed with the dry input, with feedback.
// Parameter group 7.

#include <cstdint>

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

class Chorus {
public:
    // Has to stay a power of two, since LINE_LENGTH - 1 serves as the index mask.
    static constexpr int LINE_LENGTH = 2048;
    static constexpr int MAX_TAPS = 3;

    struct Params {
        std::int32_t active;
        float delay, width, lfoFrequency;
        std::int32_t lfoType;
        float mix, feedback;
        std::int32_t taps;
    };
    struct Coefs {
        std::int32_t active;
        float delay, width, lfoFrequency;
        std::int32_t lfoType;
        float dry, wet, feedback;
        std::int32_t taps;
        float tapScale;
    };
    struct States {
        float line[LINE_LENGTH];
        float phases[MAX_TAPS];
        float feedback;
        std::int32_t write;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setDelay(float milliseconds, int sampleRate);
    void setWidth(float milliseconds, int sampleRate);
    void setLFOFrequency(float frequency, int sampleRate);
    void setMixDryWet(float percent);
    void setFeedback(float percent);
    void setLFOType(int type);
    void setNumTaps(int taps);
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
        // Written before the taps read, so the line already holds the current sample. The feedback
        // is the average from the previous call.
        s.line[w] = s.feedback * c.feedback + x;
        float sum = 0.0f;
        for (int k = 0; k < c.taps; ++k) {
            const float delay = EffectMath::lfoDelay(s.phases[k], c.lfoType, c.width, c.delay);
            // Advances after the delay is computed, so the starting phase is used for the first
            // sample.
            EffectMath::advancePhase(s.phases[k], c.lfoFrequency);
            sum += EffectMath::fractionalRead<LINE_LENGTH - 1>(s.line, w, delay);
        }
        // With no taps the sum is 0 and only the dry share of the input remains.
        const float average = sum * c.tapScale;
        s.feedback = average;
        // Wraps without a branch: (2047 + 1) & 2047 is 0.
        s.write = (w + 1) & (LINE_LENGTH - 1);
        *out = x * c.dry + average * c.wet;
    }

private:
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
