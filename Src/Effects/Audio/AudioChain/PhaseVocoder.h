#pragma once
// Short-time spectral voice effect: robotisation, whisperisation, pitch
// shifting with optional formant correction, denoising, or plain
// resynthesis, every hop of a Hann-windowed frame (2048 samples after init).
// The output is delayed by the frame length. Parameter group 14; ids with
// bit 0x100 belong to the pitch corrector, which has no parameters yet.

#include <cstdint>

#include "Src/Effects/Audio/AudioChain/RealFFT.h"
#include "Src/Effects/Audio/AudioChain/ShortTimeFrames.h"

namespace BV::AudioChain {

class PhaseVocoder {
public:
    static constexpr int MAX_SIZE = ShortTimeFrames::MAX_SIZE;
    static constexpr int BINS = MAX_SIZE / 2 + 1;

    struct Params {
        std::int32_t active, frameSize;
        float overlap, mode;
        std::int32_t denoiseActive;
        float noiseThreshold, pitch, formant;
        std::int32_t formantActive, cepstralIndex;
    };
    struct Coefs {
        std::int32_t active;
        ShortTimeFrames::Geometry frames;
        std::int32_t mode, denoiseActive;
        float phaseAdvance, pitchRatio, formantRatio, threshold;
        std::int32_t formantActive;
        float lifter[MAX_SIZE];
    };
    struct States {
        ShortTimeFrames::Stores stores;
        float previousPhase[BINS], synthesisPhase[BINS], magnitude[BINS], sourcePhase[BINS];
        float shiftedMagnitude[BINS], shiftedPhase[BINS];
        float frame[MAX_SIZE];
        float cepstrum[MAX_SIZE / 2];
        std::int32_t position;
        // Whisper phases come from the effect's own minimal-standard generator,
        // never from a process-wide one shared with other threads.
        std::uint32_t randomState;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    int setFFTSize(float size);
    void setOverlap(float overlap);
    void setMode(float mode);
    void setPitch(float semitones);
    void setNoiseThreshold(float decibels);
    void setDenoisingActive(int active);
    void setFormantShiftActive(int active);
    void setFormant(float semitones);
    void setCepstralIndex(int index);
    void UpdateInternalCoefs();
    int setParameter(int id, float value, int sampleRate);
    int getParameter(int id, float* out) const;

    void process(const float* in, float* out) {
        const float x = *in;
        if (!coefs_->active) {
            *out = x;
            return;
        }
        if (ShortTimeFrames::push(coefs_->frames, states_->stores, states_->position, x, *out))
            processFrame();
    }

    void processRobotization(Complex_t* spectrum);
    void processWhisperization(Complex_t* spectrum);
    void processPitchShifting(Complex_t* spectrum);
    void processDenoising(Complex_t* spectrum);

private:
    void processFrame();
    float denoiseGain(float magnitude) const;
    float nextRandom();

    RealFFT fft_;
    RealFFT complexFft_;
    Complex_t x_[MAX_SIZE];
    Complex_t y_[MAX_SIZE];
    Params* params_ = nullptr;
    States* states_ = nullptr;
    Coefs* coefs_ = nullptr;
};

}  // namespace BV::AudioChain
