#pragma once
// Short-time spectral voice effect: robotisation, whisperisation, pitch
// shifting with optional formant correction, denoising, or plain
// resynthesis, every hop of a Hann-windowed frame (2048 samples after init).
// The output is delayed by the frame length. Parameter group 14; ids with
// bit 0x100 belong to the pitch corrector (PitchCorrector.cpp), which pulls
// the cepstrally detected pitch toward the notes of a table in mode 2.

#include <cstdint>

#include "Src/Audio/AudioChain/RealFFT.h"
#include "Src/Audio/AudioChain/ShortTimeFrames.h"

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
        // The pitch corrector.
        std::int32_t correctionActive;
        float maxFrequency, minFrequency, voicingThreshold, key, scale, notesMask;
        std::int32_t setterType, extendActive;
        float attack, release, hold;
        std::int32_t medianActive;
        float oscillation, extension, amount;
    };
    static constexpr int MAX_NOTES = 60;
    struct CorrectorCoefs {
        std::int32_t active;
        float minLag, maxLag, threshold, cepstrumScale;
        std::int32_t sampleRate;
        float notes[MAX_NOTES];
        std::int32_t noteCount, mask;
        std::int32_t extendActive;
        float attack, release;
        std::int32_t holdFrames;
        std::int32_t medianActive;
        float oscillation, extension, amount;
    };
    struct CorrectorStates {
        float frequency, publishedPitch;
        std::int32_t voiced, pendingVoiced;
        float previous, beforePrevious, runningMax;
        float ratio;
        std::int32_t riseCount, fallCount;
        std::int32_t upper;
        float twoTarget, low, high, twoNotes[2];
        std::int32_t fourState;
        float fourTarget, thresholds[6], fourNotes[4];
    };
    struct Coefs {
        std::int32_t active;
        ShortTimeFrames::Geometry frames;
        std::int32_t mode, denoiseActive;
        float phaseAdvance, pitchRatio, formantRatio, threshold;
        std::int32_t formantActive;
        float lifter[MAX_SIZE];
        CorrectorCoefs corrector;
    };
    struct States {
        ShortTimeFrames::Stores stores;
        float previousPhase[BINS], synthesisPhase[BINS], magnitude[BINS], sourcePhase[BINS];
        float shiftedMagnitude[BINS], shiftedPhase[BINS];
        float frame[MAX_SIZE];
        float cepstrum[MAX_SIZE / 2];
        CorrectorStates corrector;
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

    // The pitch corrector.
    void initPitchCorrector(int sampleRate);
    void setActivePitchCorrection(int active);
    void setKey(float key);
    void setScale(float scale);
    void setScaleCode(float mask);
    void setScaleSetterType(int type);
    void setScaleExtendActive(int active);
    void setMedianFilterActive(int active);
    void setAmount(float percent);
    void setAttack(float milliseconds, int sampleRate);
    void setRelease(float milliseconds, int sampleRate);
    void setHoldTime(float milliseconds, int sampleRate);
    void setOscillationFactor(float percent);
    void setExtesionFactor(float percent);
    void setMaxPitchFrequency(float frequency, int sampleRate);
    void setMinPitchFrequency(float frequency, int sampleRate);
    void setPitchThreshold(float decibels);
    void calcScaleTable();
    int setParameterPitchCorrector(int id, float value, int sampleRate);
    int getParameterPitchCorrector(int id, float* out) const;
    // The ids without the pitch-corrector bit (0x100).
    int setParameterPhaseVocoder(int id, float value);
    int getParameterPhaseVocoder(int id, float* out) const;
    // Detected frequency of the spectrum's frame; sets the voiced flags.
    float cepstralPitchDetector(Complex_t* spectrum);
    // The pitch ratio, 0.5 to 2, that moves f toward the chosen note.
    float picthScale(float frequency);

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
