/*
 * Runs the reverb one sample at a time over memory that the caller attaches with setData. The
 * setters write Params and Coefs, while process reads Coefs and advances the delay lines, write
 * positions and filter memories in States. init has to zero those States before the first active
 * sample, and process uses the pointers without checking them.
 */
#pragma once
// Schroeder–Moorer reverberator: a pre-delay, eight damped parallel combs,
// four series allpasses and a first-order low-pass and high-pass on the
// reverberated signal, mixed with the dry input. Fixed lengths in samples
// whatever the rate. Parameter group 13.

#include <cstdint>

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

class MooreReverb {
public:
    static constexpr int COMB_COUNT = 8;
    static constexpr int ALLPASS_COUNT = 4;
    // The three line lengths are powers of two because process wraps positions with a mask of
    // length minus one.
    static constexpr int PRE_DELAY_LENGTH = 8192;
    static constexpr int COMB_LENGTH = 2048;
    static constexpr int ALLPASS_LENGTH = 1024;
    // The read sits one sample behind the delay: the longest pre-delay that
    // never wraps round its line.
    static constexpr int MAX_PRE_DELAY = PRE_DELAY_LENGTH - 2;

    struct Params {
        std::int32_t active;
        float mix, damping, roomSize, preDelay, decay, level, lowPassCutoff, highPassCutoff;
    };
    struct Comb {
        float feedback;
        std::int32_t length;
        float damping, undamped;
    };
    struct Allpass {
        float gain;
        std::int32_t length;
    };
    struct Coefs {
        std::int32_t active;
        float dry, wet;
        std::int32_t preDelay;
        float level;
        Comb combs[COMB_COUNT];
        Allpass allpasses[ALLPASS_COUNT];
        float lowPass, highPass;
    };
    struct CombState {
        float line[COMB_LENGTH];
        std::int32_t write;
        float filter;
    };
    struct AllpassState {
        float line[ALLPASS_LENGTH];
        std::int32_t write;
    };
    struct States {
        float preDelayLine[PRE_DELAY_LENGTH];
        std::int32_t preDelayWrite;
        CombState combs[COMB_COUNT];
        AllpassState allpasses[ALLPASS_COUNT];
        EffectMath::AllpassSection lowPass, highPass;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setPreDelay(float milliseconds, float sampleRate);
    void setDamping(float damping);
    void setRoomSize(float roomSize);
    void setDecay(float decay);
    void setLpCuttoff(float frequency, int sampleRate);
    void setHpCuttoff(float frequency, int sampleRate);
    void setMixDryWet(float percent);
    void setLevel(float decibels);
    int setParameter(int id, float value, int sampleRate);
    int getParameter(int id, float* out) const;

    // When inactive, it copies the input and leaves States alone, so the lines still hold their
    // old content on reactivation. The input is read before the output is written, so both may be
    // the same address.
    void process(const float* in, float* out) {
        const float x = *in;
        if (!coefs_->active) {
            *out = x;
            return;
        }
        const Coefs& c = *coefs_;
        States& s = *states_;
        const int w = s.preDelayWrite;
        s.preDelayLine[w] = x;
        // The mask also folds negative positions back: with w = 0 and no pre-delay, -1 becomes
        // 8191, the sample written one call earlier.
        const float p = s.preDelayLine[(w - c.preDelay - 1) & (PRE_DELAY_LENGTH - 1)];
        s.preDelayWrite = (w + 1) & (PRE_DELAY_LENGTH - 1);

        float u = 0.0f;
        for (int i = 0; i < COMB_COUNT; ++i) {
            CombState& comb = s.combs[i];
            const Comb& k = c.combs[i];
            // Read before the write below, so a sound comes round again after length + 1 samples.
            const float delayed = comb.line[(comb.write - k.length - 1) & (COMB_LENGTH - 1)];
            comb.filter = k.undamped * delayed + k.damping * comb.filter;
            comb.line[comb.write] = comb.filter * k.feedback + p;
            comb.write = (comb.write + 1) & (COMB_LENGTH - 1);
            // The sum takes the delayed sample before this round's damping, which acts only on
            // what is fed back.
            u += delayed;
        }
        for (int i = 0; i < ALLPASS_COUNT; ++i) {
            AllpassState& allpass = s.allpasses[i];
            const Allpass& k = c.allpasses[i];
            const float b = allpass.line[(allpass.write - k.length - 1) & (ALLPASS_LENGTH - 1)];
            // The same gain is used in both directions with opposite signs, which keeps the
            // magnitude response flat and changes only the phase.
            const float v = u + k.gain * b;
            u = b - k.gain * v;
            allpass.line[allpass.write] = v;
            allpass.write = (allpass.write + 1) & (ALLPASS_LENGTH - 1);
        }
        // Adding a first-order allpass to its own input and halving keeps the low end, where the
        // two agree in phase. The subtraction on the next line keeps the high end, where they
        // oppose.
        const float low = (s.lowPass.run(u, c.lowPass) + u) * 0.5f;
        const float r = (low - s.highPass.run(low, c.highPass)) * 0.5f;
        *out = x * c.dry + r * c.wet * c.level;
    }

private:
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
