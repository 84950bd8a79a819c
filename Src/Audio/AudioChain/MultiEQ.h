/*
 * Keeps the equaliser's settings, coefficients and filter history in three blocks attached by
 * setData, and runs the per-sample loop over them. The setters change Params and Coefs, while
 * process reads Coefs and updates States, so a section can be redesigned between two samples
 * without losing its history.
 */
#pragma once
// Ten biquad sections in series after a pre-amp: graphic (fixed octave
// peaking bands, only gains count) or parametric (each band its own type,
// frequency, gain and Q). Parameter group 6.

#include <cstdint>

namespace BV::AudioChain {

class MultiEQ {
public:
    static constexpr int BANDS = 10;

    struct Params {
        std::int32_t active;
        float eqType;
        float preAmp;
        std::int32_t bandActive[BANDS];
        std::int32_t bandType[BANDS];
        float bandFrequency[BANDS];
        float bandGain[BANDS];
        float bandQ[BANDS];
    };
    // Normalised so that a0 is 1 and needs no field. The sections are filled by position, so the
    // field order matters.
    struct Section {
        float a1, a2, b0, b1, b2;
    };
    struct Coefs {
        std::int32_t active;
        float preAmpGain;
        Section band[BANDS];
    };
    struct SectionState {
        float x1, x2, y1, y2;
    };
    struct States {
        SectionState band[BANDS];
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setPreAmp(float decibels);
    int setEQType(int type, int sampleRate);
    void setBandActive(int active, int band, int sampleRate);
    int setBand(int id, int band, int sampleRate, float value);
    int getBand(int id, int band, float* out) const;
    int setBQfilter(int band, int type, int sampleRate, float frequency, float q, float gain);
    int setParameter(int id, float value, int sampleRate);
    int getParameter(int id, float* out) const;

    void process(const float* in, float* out) {
        const float x = *in;
        if (!coefs_->active) {
            *out = x;
            return;
        }
        float v = x * coefs_->preAmpGain;
        for (int b = 0; b < BANDS; ++b) {
            const Section& c = coefs_->band[b];
            SectionState& s = states_->band[b];
            // Direct form I: past inputs and past outputs are kept separately, and the feedback
            // terms are subtracted.
            const float y = c.b0 * v + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
            // The older values move first, otherwise x2 and y2 would receive the current sample.
            s.x2 = s.x1;
            s.x1 = v;
            s.y2 = s.y1;
            s.y1 = y;
            v = y;
        }
        *out = v;
    }

private:
    void passThrough(int band);

    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
