#pragma once
// Gain riding in the natural-log domain with a ratio, a soft knee and
// make-up gain; the target comes from each sample's own magnitude. Parameter
// group 10.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace BV::AudioChain {

class Compressor {
public:
    struct Params {
        std::int32_t active;
        float threshold, ratio, makeUp, knee, attack, release;
    };
    struct Coefs {
        std::int32_t active;
        float threshold, slope, makeUp, halfKnee, kneeFactor, kneeStart, attack, release;
    };
    struct States {
        float logGain;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setThreshold(float decibels);
    void setRatio(float ratio);
    void setKnee(float decibels);
    void setMakeUp(float decibels);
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
        const Coefs& c = *coefs_;
        const float logLevel = std::log(std::fabs(x));
        const float d = logLevel - c.threshold;
        float target;
        if (std::fabs(d) < c.halfKnee) {
            const float inKnee = logLevel - c.kneeStart;
            target = c.kneeFactor * inKnee * inKnee;
        } else {
            target = std::min(c.slope * d, 0.0f);
        }
        // A zero sample gives −∞ · 0 only when the slope is 0; it means no reduction.
        if (std::isnan(target))
            target = 0.0f;
        float& e = states_->logGain;
        e = (e - target) * (e >= target ? c.attack : c.release) + target;
        *out = x * std::exp(e + c.makeUp);
    }

private:
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
