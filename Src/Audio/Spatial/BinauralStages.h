#pragma once
// The stages of the structural head model, each a plain value: the
// interaural time delay, the one-pole head shadow, the five-echo pinna and
// the shoulder reflection. Angles (radians) are set on the scene thread; the
// coefficients the sound thread reads are relaxed atomics.

#include <cstdint>

#include "Src/Audio/Spatial/RelaxedAtomic.h"

namespace BV::Audio {

namespace Detail {
// Writes x, then reads D samples behind it: (1 − f)·h[n − i] + f·h[n − i − 1].
template <int RING>
class FractionalDelayLine {
public:
    static constexpr float MAX_DELAY = RING - 2;
    float writeAndRead(float x, float delay) {
        constexpr int MASK = RING - 1;
        const int n = write_;
        ring_[n] = x;
        write_ = (n + 1) & MASK;
        const int i = static_cast<int>(delay);
        const float f = delay - static_cast<float>(i);
        return (1.0f - f) * ring_[(n - i) & MASK] + f * ring_[(n - i - 1) & MASK];
    }
    // Several reads of the sample just written.
    float read(float delay) const {
        constexpr int MASK = RING - 1;
        const int n = (write_ - 1) & MASK;
        const int i = static_cast<int>(delay);
        const float f = delay - static_cast<float>(i);
        return (1.0f - f) * ring_[(n - i) & MASK] + f * ring_[(n - i - 1) & MASK];
    }
    void write(float x) {
        ring_[write_] = x;
        write_ = (write_ + 1) & (RING - 1);
    }

private:
    float ring_[RING] = {};
    std::int32_t write_ = 0;
};
}  // namespace Detail

class ITD {
public:
    static constexpr int RING = 64;
    void init(float k, float angleOffset) {
        k_ = k;
        angleOffset_ = angleOffset;
    }
    // The delay, at most the ring less two samples (rates above about 100 kHz).
    void setAngles(float azimuth, float elevation);
    float process(float x) { return line_.writeAndRead(x, delay_); }
    float getDelay() const { return delay_; }

private:
    Detail::FractionalDelayLine<RING> line_;
    Relaxed<float> delay_ = 0.0f;
    float k_ = 0.0f;
    float angleOffset_ = 0.0f;
};

class HeadShadowFilter {
public:
    void init(float k, float angleOffset) {
        k_ = k;
        angleOffset_ = angleOffset;
    }
    void setAzimuthAngle(float azimuth);
    void setBypass();
    float process(float x) {
        const float y = b0_ * x + b1_ * lastIn_ - a1_ * lastOut_;
        lastIn_ = x;
        lastOut_ = y;
        return y;
    }
    float getAlpha() const { return alpha_; }
    float getB0() const { return b0_; }
    float getB1() const { return b1_; }
    float getA1() const { return a1_; }

private:
    float k_ = 0.0f;
    float angleOffset_ = 0.0f;
    float alpha_ = 0.0f;
    Relaxed<float> b0_ = 1.0f;
    Relaxed<float> b1_ = 0.0f;
    Relaxed<float> a1_ = 0.0f;
    float lastIn_ = 0.0f;
    float lastOut_ = 0.0f;
};

class PinnaModel {
public:
    static constexpr int RING = 32;
    static constexpr int ECHOES = 5;
    void init(int sampleRate) { sampleRate_ = sampleRate; }
    void setAngles(float azimuth, float elevation);
    float process(float x) {
        line_.write(x);
        return x + 0.5f * line_.read(delays_[0]) - line_.read(delays_[1]) + 0.5f * line_.read(delays_[2]) -
               0.25f * line_.read(delays_[3]) + 0.25f * line_.read(delays_[4]);
    }
    float getDelay(int echo) const { return delays_[echo]; }

private:
    Detail::FractionalDelayLine<RING> line_;
    Relaxed<float> delays_[ECHOES] = {};
    std::int32_t sampleRate_ = 0;
};

// Initialised with the head model but not run by it.
class TorsoShoulderModel {
public:
    static constexpr int RING = 128;
    void init(int sampleRate) { sampleRate_ = sampleRate; }
    void setAngles(float azimuth, float elevation);
    // The echo alone.
    float process(float x) { return 0.3f * line_.writeAndRead(x, delaySamples_); }
    float getDelayMilliseconds() const { return delayMilliseconds_; }
    float getDelaySamples() const { return delaySamples_; }

private:
    Detail::FractionalDelayLine<RING> line_;
    float delayMilliseconds_ = 0.0f;
    Relaxed<float> delaySamples_ = 0.0f;
    std::int32_t sampleRate_ = 0;
};

}  // namespace BV::Audio
