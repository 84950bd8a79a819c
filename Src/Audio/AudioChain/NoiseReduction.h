#pragma once
// Spectral noise suppression: minimum-statistics noise estimate per bin, a
// decision-directed a-priori SNR and an approximate log-spectral-amplitude
// gain, an optional post filter across frequency and an optional voice
// activity estimate, over the short-time frame scheme (1024-sample frames
// after init). Publishes the noise level, the speech presence probability
// and the speech level. Parameter group 15.

#include <cstdint>

#include "Src/Audio/AudioChain/RealFFT.h"
#include "Src/Audio/AudioChain/ShortTimeFrames.h"

namespace BV::AudioChain {

class NoiseReduction {
public:
    static constexpr int MAX_SIZE = ShortTimeFrames::MAX_SIZE;
    static constexpr int BINS = MAX_SIZE / 2 + 1;

    struct Params {
        std::int32_t active, frameSize;
        float overlap, mode, scaling, postThreshold, aprioriMin, aposterioriMin, aposterioriMax, amount,
            speechLevelTime;
        std::int32_t vadActive;
        float p1, p2, smoothing;
    };
    struct Coefs {
        std::int32_t active, mode, resynthesis, dryOutput;
        ShortTimeFrames::Geometry frames;
        float amount, speechLevel, baselineUp, baselineDown, alpha, alphaComplement, aprioriFloor, powerSmoothing;
        std::int32_t subWindowMask;
        float bias;
        std::int32_t postFilter;
        float postThreshold, scaling, postSmoothing, aposterioriFloor, aposterioriCeiling;
        std::int32_t vadActive;
        float stay1, p1, p2, stay2, q, inverseOneMinusQ, p1OverP2, inverseBins, beta;
    };
    struct MinStatisticStates {
        float smoothed, lastMinimum, pairCopy, pairMinimum;
        std::int32_t counter;
        float current, output;
    };
    struct States {
        ShortTimeFrames::Stores stores;
        float frame[MAX_SIZE];
        Complex_t spectrum[MAX_SIZE];
        std::int32_t position;
        float baseline[BINS];
        float previous[BINS];
        float noiseLevel;
        MinStatisticStates minimum[BINS];
        float postValue;
        float gain[BINS];
        float ratio, presence, p0, pBefore, pMax, smoothed;
        float speechLevel;
    };

    void setData(Params* params, Coefs* coefs, States* states);
    int init(int sampleRate);
    void setActive(int active);
    void setMode(float mode);
    void setScalingFactor(float value);
    void setPostThreshold(float percent);
    void setAprioriSNRMin(float decibels);
    void setAposterioriSNRMin(float decibels);
    void setAposterioriSNRMax(float decibels);
    void setAmount(float percent);
    void setSpeechLevelTimeConst(float milliseconds, int sampleRate);
    void setSmoothFactor(float value);
    void setVADActive(int active);
    void setVADProb(float p1, float p2);
    int setFFTSize(float size);
    void setOverlap(float overlap);
    void UpdateInternalCoefs();
    void initNoiseEstimation();
    void initVAD();
    int setParameter(int id, float value, int sampleRate);
    int getParameter(int id, float* out) const;

    void process(const float* in, float* out) {
        const float x = *in;
        if (!coefs_->active && !coefs_->vadActive) {
            *out = x;
            return;
        }
        float y;
        const bool due = ShortTimeFrames::push(coefs_->frames, states_->stores, states_->position, x, y);
        const float square = y * y;
        states_->speechLevel = (states_->speechLevel - square) * coefs_->speechLevel + square;
        *out = coefs_->dryOutput ? x : y;
        if (due)
            processFrame();
    }

    // The per-bin rules of a frame, in the order a frame applies them. Min and max skip a
    // NaN operand.
    // Minimum statistics over sub-windows of 32 frames; gives the bin's noise estimate.
    float noiseEstMinimumStatistic(float power, int bin);
    // Power over the scaled noise estimate, clamped to the a-posteriori floor and ceiling.
    float calcAposterioriSNR(float power, float noise) const;
    // Decision-directed: the previous frame's clean power ratio against this one's.
    float estAprioriSNRDecisionDirected(float aposteriori, int bin) const;
    // The approximate log-spectral-amplitude gain that frames use.
    static float suppressionRuleMMSELSAApprox(float aposteriori, float apriori);
    // Smooths the frame's gains across frequency, harder the more the frame was suppressed;
    // stores the smoothing coefficient in the coefficients.
    void postFilter(float powerIn, float powerOut);

    // Alternatives that frames do not use.
    static float suppressionRuleMMSESTAApprox(float aposteriori, float apriori);
    static float suppressionRuleMAPL(float aposteriori, float apriori);
    // The bin's baseline moves up or down by the coefficients' factors toward the power.
    void noiseEstLogBaselineTracking(float power, int bin);

private:
    void processFrame();

    RealFFT fft_;
    Params* params_ = nullptr;
    Coefs* coefs_ = nullptr;
    States* states_ = nullptr;
};

}  // namespace BV::AudioChain
