/*
 * Follows the absolute level of the input with an envelope, compares that with the threshold and
 * scales the input by a smoothed gain. Two one-pole smoothers run one after the other, both
 * remembered in States: the envelope decides the target gain, and the gain then moves towards it.
 */
#pragma once
// Mutes the signal while its envelope stays at or below a threshold, with
// smoothed gain changes. Parameter group 9.

#include <cmath>
#include <cstdint>

namespace BV::AudioChain {

class NoiseGate {
public:
    struct Params {
        std::int32_t active;
        float threshold;                                                 // dB
        float envelopeAttack, envelopeRelease, gainAttack, gainRelease;  // ms
    };
    struct Coefs {
        std::int32_t active;
        float threshold;
        float envelopeAttack, envelopeRelease;
        float gainRising, gainFalling;
    };
    struct States {
        float envelope, gain;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setThreshold(float decibels);
    void setEnvelopeAttack(float milliseconds, int sampleRate);
    void setEnvelopeRelease(float milliseconds, int sampleRate);
    void setGainSmoothAttack(float milliseconds, int sampleRate);
    void setGainSmoothRelease(float milliseconds, int sampleRate);
    int setParameter(int id, float value, int sampleRate);
    int getParameter(int id, float* out) const;

    void process(const float* in, float* out) {
        const float x = *in;
        if (!coefs_->active) {
            *out = x;
            return;
        }
        const float level = std::fabs(x);
        float& e = states_->envelope;
        // The coefficient is the share of the old distance that remains: from 0 towards a level of
        // 1, a coefficient of 0.9 gives 0.1, and 0 jumps there at once.
        e = level + (e - level) * (e < level ? coefs_->envelopeAttack : coefs_->envelopeRelease);
        const float target = coefs_->threshold < e ? 1.0f : 0.0f;
        float& g = states_->gain;
        // Opening and closing have their own speeds, chosen by the direction in which the gain has
        // to move.
        g = target + (g - target) * (g < target ? coefs_->gainRising : coefs_->gainFalling);
        *out = g * x;
    }

private:
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
