#pragma once
// Imposes the band envelopes of the modulator (the chain's own signal) on the
// carrier (the reference input plus high-passed noise) on short-time spectra.
// The output mixes that result and the modulator, both delayed by exactly
// one frame (1024 samples after init). Parameter group 32.

#include <cstdint>

#include "Src/Audio/AudioChain/RealFFT.h"
#include "Src/Audio/AudioChain/ShortTimeFrames.h"

namespace BV::AudioChain {

// One value uniform over −1..1 from the calling thread's minimal-standard
// generator (48271·x mod 2³¹ − 1, starting at 1 on each thread).
float noiseGenerator();

class ChannelVocoder {
public:
    static constexpr int MAX_SIZE = ShortTimeFrames::MAX_SIZE;

    struct Params {
        std::int32_t active, frameSize;
        float overlap, bands, modLevel, carLevel, noiseLevel, modHighPass, carLowPass, noiseHighPass, threshold, amount,
            mix, mode;
    };
    struct Biquad {
        float a1, a2, b0, b1, b2;
    };
    struct Coefs {
        std::int32_t active;
        ShortTimeFrames::Geometry frames;
        std::int32_t binsPerBand;
        float modGain, carGain, noiseGain, threshold;
        Biquad modFilter, carFilter, noiseFilter;
        std::int32_t processedBands;
        float dry, wet;
        std::int32_t modeBit;
    };
    struct FilterState {
        float x1, x2, y1, y2;
    };
    struct States {
        float modulator[MAX_SIZE], carrier[MAX_SIZE], output[MAX_SIZE], accumulator[2 * MAX_SIZE];
        float modulatorFrame[MAX_SIZE], carrierFrame[MAX_SIZE];
        std::int32_t position;
        FilterState modFilter, carFilter, noiseFilter;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    int setFFTSize(float size);
    void setOverlap(float overlap);
    void setModLevel(float decibels);
    void setCarLevel(float decibels);
    void setNoiseLevel(float decibels);
    void setModHPFreq(float frequency, int sampleRate);
    void setCarLPFreq(float frequency, int sampleRate);
    void setNoiseHPFreq(float frequency, int sampleRate);
    void setNumBands(float bands);
    void setThreshold(float decibels);
    void setAmount(float percent);
    void setMix(float percent);
    void setMode(float mode);
    int setParameter(int id, float value, int sampleRate);
    int getParameter(int id, float* out) const;

    void process(const float* in, float* out) {
        const float silence = 0.0f;
        process(in, &silence, out);
    }
    void process(const float* modulator, const float* carrier, float* out);

    void analysis(const float* store, float* frame) const;
    void processDenoising(Complex_t* spectrum) const;
    void synthesis(float* frame);

private:
    void processFrame();

    RealFFT fft_;
    Complex_t modulatorSpectrum_[MAX_SIZE];
    Complex_t carrierSpectrum_[MAX_SIZE];
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
