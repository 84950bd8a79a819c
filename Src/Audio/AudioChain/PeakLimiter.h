/*
 * Holds back peaks by computing a gain from the newest samples and applying it to an older one, so
 * the gain has already fallen when the peak comes out. Params holds user units, Coefs the values
 * process uses, and States the signal history. All three live outside the object and are reached
 * through pointers set by setData.
 */
#pragma once
// The chain's last effect: input gain, a 63-sample look-ahead, a peak
// detector over 64 samples, a gain envelope (fixed attack, settable release)
// and a hard clip to ±1. Parameter group 16.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace BV::AudioChain {

class PeakLimiter {
public:
    static constexpr int DELAY = 64;

    struct Params {
        std::int32_t active;
        float threshold;  // dB
        float level;      // dB
        float release;    // ms
    };
    struct Coefs {
        std::int32_t active;
        float inputGain;
        float threshold;
        float overshootScale;  // 1/101
        float overshootGain;   // 1.01
        float attack;
        float release;
    };
    struct States {
        float envelope;
        float delay[DELAY];
        float last;
        // Level N holds 2^N earlier maxima, and one index masked to each length serves all five
        // rings.
        float tree1[2], tree2[4], tree3[8], tree4[16], tree5[32];
        std::int32_t treeIndex;
        float previousEnvelope;
        std::int32_t readIndex, writeIndex;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void initClipingControl();
    void setActive(int active);
    void setThreshold(float decibels);
    void setLevel(float decibels);
    void setRelease(float milliseconds, int sampleRate);
    int setParameter(int id, float value, int sampleRate);
    int getParameter(int id, float* out) const;

    void process(const float* in, float* out) {
        const float x = *in;
        // Inactive samples pass undelayed, and the states stay as they were.
        if (!coefs_->active) {
            *out = x;
            return;
        }
        States& s = *states_;
        const float sample = x * coefs_->inputGain;
        s.delay[s.writeIndex] = sample;
        const float delayed = s.delay[s.readIndex];
        const float p = std::fabs(sample);
        // The target is raised so that the attack lands on the peak after 64 samples: with p = 1
        // and a previous envelope of 0, d is 1.01.
        const float d = (p - s.previousEnvelope * coefs_->overshootScale) * coefs_->overshootGain;
        const float q = std::max(p, d);
        // Each step doubles the span covered: 2 samples here, then 4, 8, 16, 32 and 64, at one
        // comparison per level.
        float c = std::max(s.last, q);
        s.last = q;
        const int t = s.treeIndex;
        c = pushLevel(s.tree1[t & 1], c);
        c = pushLevel(s.tree2[t & 3], c);
        c = pushLevel(s.tree3[t & 7], c);
        c = pushLevel(s.tree4[t & 15], c);
        c = pushLevel(s.tree5[t & 31], c);
        s.treeIndex = (t + 1) & 31;
        s.envelope = c + (s.envelope - c) * (s.envelope < c ? coefs_->attack : coefs_->release);
        s.previousEnvelope = s.envelope;
        // The small constant avoids dividing by zero in silence, and the cap at 1 stops quiet
        // signals from being boosted.
        const float gain = std::min(coefs_->threshold / (s.envelope + 1e-9f), 1.0f);
        *out = std::clamp(gain * delayed, -1.0f, 1.0f);
        // The slot just read is the oldest, so it is overwritten next.
        s.writeIndex = s.readIndex;
        s.readIndex = (s.readIndex + 1) & (DELAY - 1);
    }

private:
    static float pushLevel(float& slot, float value) {
        const float old = slot;
        slot = value;
        return std::max(old, value);
    }

    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
