#pragma once
// Linear gain riding that never lets the target gain exceed unity or a
// sample exceed the threshold once the gain has settled. Parameter group 12.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace BV::AudioChain {

class Limiter {
public:
    struct Params {
        std::int32_t active;
        float threshold, level, attack, release;
    };
    struct Coefs {
        std::int32_t active;
        float inputGain, threshold, release, attack;
    };
    struct States {
        float gain;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setThreshold(float decibels);
    void setLevel(float decibels);
    void setAttack(float milliseconds, int sampleRate);
    void setRelease(float milliseconds, int sampleRate);
    int setParameter(int id, float value, int sampleRate);
    int getParameter(int id, float* out) const;

    void process(const float* in, float* out) {
        const float x = *in;
        if (!coefs_->active) {
            *out = x;
            return;
        }
        const float b = x * coefs_->inputGain;
        const float magnitude = std::fabs(b);
        const float target = magnitude > 0.0f ? std::min(coefs_->threshold / magnitude, 1.0f) : 1.0f;
        float& a = states_->gain;
        a = (a - target) * (a >= target ? coefs_->attack : coefs_->release) + target;
        *out = a * b;
    }

private:
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
