/*
 * Suppresses steady noise frame by frame in the frequency domain. processFrame transforms a frame,
 * estimates the noise in each bin, turns two signal-to-noise ratios into a gain, scales the bin
 * and hands the frame to synthesis. The setters derive the Coefs that this path reads, and States
 * carries history from frame to frame. setData comes first, then init, whose order matters because
 * the frame size fixes the bin count that later steps use.
 */
#include "Src/Audio/AudioChain/NoiseReduction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

using EffectMath::clampLowFirst;

namespace {
// Equals 10^(dB / 10), because exp(x ln 10) is 10^x and 2 * 0.05 is 0.1. -30 dB gives 0.001.
float powerRatio(float decibels) {
    return static_cast<float>(std::exp(static_cast<double>(decibels) * 2.0 * 2.302585092994046 * 0.05));
}
}  // namespace

void NoiseReduction::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int NoiseReduction::init(int sampleRate) {
    std::memset(static_cast<void*>(states_), 0, sizeof(States));
    setActive(0);
    setMode(0);
    // setFFTSize computes the hop from this overlap, so it must be set beforehand; 0.75 with 1024
    // samples gives a hop of 256.
    params_->overlap = 0.75f;
    setFFTSize(1024);
    setOverlap(0.75f);
    // This call and initVAD read frames.half, so both have to follow setFFTSize.
    initNoiseEstimation();
    setScalingFactor(20);
    setPostThreshold(40);
    setAprioriSNRMin(-90);
    coefs_->alpha = 0.98f;
    coefs_->alphaComplement = static_cast<float>(1.0 - 0.98);
    setAposterioriSNRMin(-30);
    setAposterioriSNRMax(30);
    setAmount(100);
    setSpeechLevelTimeConst(300, sampleRate);
    coefs_->baselineUp = coefs_->baselineDown = 0.0f;
    initVAD();
    return 0;
}

void NoiseReduction::initNoiseEstimation() {
    for (int k = 0; k <= coefs_->frames.half; ++k) {
        MinStatisticStates& m = states_->minimum[k];
        m.smoothed = m.lastMinimum = m.pairCopy = m.pairMinimum = 1.0f;
    }
    coefs_->bias = 1.5f;
    coefs_->powerSmoothing = 0.944f;
    // Used as a bit mask on the frame counter, so it must be a power of two minus one; 31 gives
    // sub-windows of 32 frames.
    coefs_->subWindowMask = 31;
}

void NoiseReduction::initVAD() {
    setVADActive(0);
    setVADProb(0.2f, 0.1f);
    setSmoothFactor(0.2f);
}

void NoiseReduction::setActive(int active) { params_->active = coefs_->active = active; }

void NoiseReduction::setMode(float mode) {
    params_->mode = clampLowFirst(mode, 0.0f, 8.0f);
    // Rounds to the nearest mode, whose bits are separate switches: 2.6 becomes 3, which turns on
    // both resynthesis (1) and the post-filter (2).
    const auto m = static_cast<std::int32_t>(params_->mode + 0.5f);
    coefs_->mode = m;
    coefs_->resynthesis = m & 1;
    coefs_->dryOutput = m & 4;
    coefs_->postFilter = m & 2;
}

void NoiseReduction::setScalingFactor(float value) {
    params_->scaling = coefs_->scaling = clampLowFirst(value, 0.0f, 100.0f);
}

void NoiseReduction::setPostThreshold(float percent) {
    params_->postThreshold = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->postThreshold = params_->postThreshold / 100.0f;
}

void NoiseReduction::setAprioriSNRMin(float decibels) {
    params_->aprioriMin = clampLowFirst(decibels, -120.0f, 0.0f);
    coefs_->aprioriFloor = powerRatio(params_->aprioriMin);
}

void NoiseReduction::setAposterioriSNRMin(float decibels) {
    params_->aposterioriMin = clampLowFirst(decibels, -120.0f, 0.0f);
    coefs_->aposterioriFloor = powerRatio(params_->aposterioriMin);
}

void NoiseReduction::setAposterioriSNRMax(float decibels) {
    params_->aposterioriMax = clampLowFirst(decibels, 0.0f, 120.0f);
    coefs_->aposterioriCeiling = powerRatio(params_->aposterioriMax);
}

void NoiseReduction::setAmount(float percent) {
    params_->amount = clampLowFirst(percent, 0.0f, 400.0f);
    coefs_->amount = params_->amount / 100.0f;
}

void NoiseReduction::setSpeechLevelTimeConst(float milliseconds, int sampleRate) {
    params_->speechLevelTime = clampLowFirst(milliseconds, 0.0f, 2000.0f);
    coefs_->speechLevel = EffectMath::timeConstant(params_->speechLevelTime, sampleRate);
}

void NoiseReduction::setSmoothFactor(float value) {
    params_->smoothing = coefs_->beta = clampLowFirst(value, 0.0f, 0.99f);
}

void NoiseReduction::setVADActive(int active) { params_->vadActive = coefs_->vadActive = active; }

// Has to run again after a change of frame size, because inverseBins depends on it. The lower
// clamp keeps the divisors above zero and q below 1. With 0.2 and 0.1, q is 1/3, inverseOneMinusQ
// 1.5 and p1OverP2 2.
void NoiseReduction::setVADProb(float p1, float p2) {
    Coefs& c = *coefs_;
    params_->p1 = c.p1 = clampLowFirst(p1, 0.001f, 0.99f);
    params_->p2 = c.p2 = clampLowFirst(p2, 0.001f, 0.99f);
    c.stay1 = 1.0f - c.p1;
    c.stay2 = 1.0f - c.p2;
    c.q = c.p2 / (c.p1 + c.p2);
    c.inverseOneMinusQ = 1.0f / (1.0f - c.q);
    c.p1OverP2 = c.p1 / c.p2;
    c.inverseBins = 1.0f / static_cast<float>(c.frames.half + 1);
}

int NoiseReduction::setFFTSize(float size) {
    // A non-finite size becomes 0 and fails the next test, whose upper bound also keeps the
    // integer cast in range.
    const float rounded = std::isfinite(size) ? std::round(size) : 0.0f;
    if (!(rounded >= 1.0f) || rounded > 1073741824.0f)
        return 1;
    const auto n = static_cast<std::int64_t>(rounded);
    // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999 is
    // 992. A refused size leaves the settings unchanged.
    if ((n & (n - 1)) != 0)
        return 1;
    const int clamped = n < 16 ? 16 : (n > MAX_SIZE ? MAX_SIZE : static_cast<int>(n));
    params_->frameSize = clamped;
    params_->overlap = clampLowFirst(params_->overlap, 0.0f, 1.0f);
    ShortTimeFrames::setGeometry(coefs_->frames, clamped,
                                 static_cast<int>((1.0f - params_->overlap) * static_cast<float>(clamped)));
    ShortTimeFrames::clearPastFrame(coefs_->frames, states_->stores.accumulator);
    fft_.resize(clamped / 2);
    return 0;
}

void NoiseReduction::setOverlap(float overlap) {
    params_->overlap = clampLowFirst(overlap, 0.0f, 1.0f);
    ShortTimeFrames::setHop(coefs_->frames,
                            static_cast<int>((1.0f - params_->overlap) * static_cast<float>(coefs_->frames.size)));
}

void NoiseReduction::UpdateInternalCoefs() {
    coefs_->frames.gain = static_cast<float>(coefs_->frames.hop) / coefs_->frames.energy;
}

int NoiseReduction::setParameter(int id, float v, int sampleRate) {
    switch (id) {
        case 0x0F0001: setActive(v != 0.0f); return 0;
        case 0x0F0002: setMode(v); return 0;
        case 0x0F0003: setScalingFactor(v); return 0;
        case 0x0F0004: setPostThreshold(v); return 0;
        case 0x0F0005: setAprioriSNRMin(v); return 0;
        case 0x0F0007: setAposterioriSNRMax(v); return 0;
        case 0x0F0008: setVADActive(v != 0.0f); return 0;
        // Passes the stored value of the other probability along, because the derived terms depend
        // on both.
        case 0x0F0009: setVADProb(v, params_->p2); return 0;
        case 0x0F000A: setVADProb(params_->p1, v); return 0;
        case 0x0F000D: setSmoothFactor(v); return 0;
        case 0x0F000E: setAmount(v); return 0;
        case 0x0F0010: setSpeechLevelTimeConst(v, sampleRate); return 0;
        default: return 1;
    }
}

// Besides the settings it reports presence, noise level and speech level from States, whose ids
// setParameter does not accept.
int NoiseReduction::getParameter(int id, float* out) const {
    const Params& p = *params_;
    switch (id) {
        case 0x0F0001: *out = static_cast<float>(p.active); return 0;
        case 0x0F0002: *out = p.mode; return 0;
        case 0x0F0003: *out = p.scaling; return 0;
        case 0x0F0004: *out = p.postThreshold; return 0;
        case 0x0F0005: *out = p.aprioriMin; return 0;
        case 0x0F0007: *out = p.aposterioriMax; return 0;
        case 0x0F0008: *out = static_cast<float>(p.vadActive); return 0;
        case 0x0F0009: *out = p.p1; return 0;
        case 0x0F000A: *out = p.p2; return 0;
        case 0x0F000B: *out = states_->presence; return 0;
        // The lower clamp avoids the logarithm of zero and limits the result to -90..0 dB.
        case 0x0F000C: *out = 10.0f * std::log10(std::clamp(states_->noiseLevel, 1e-9f, 1.0f)); return 0;
        case 0x0F000D: *out = p.smoothing; return 0;
        case 0x0F000E: *out = p.amount; return 0;
        case 0x0F000F: *out = std::clamp(states_->speechLevel, 1e-9f, 1.0f); return 0;
        case 0x0F0010: *out = p.speechLevelTime; return 0;
        default: return 1;
    }
}

// Takes the lowest smoothed power of recent frames as the noise, since it falls to that level
// between sounds. Call it once per bin and frame, because each call advances the counter.
float NoiseReduction::noiseEstMinimumStatistic(float power, int bin) {
    const Coefs& c = *coefs_;
    MinStatisticStates& m = states_->minimum[bin];
    m.smoothed = (m.smoothed - power) * c.powerSmoothing + power;
    // The masked counter is zero on the first frame and on every 32nd after it, when the other
    // branch closes the sub-window. In between, the output can only fall.
    if (m.counter & c.subWindowMask) {
        m.current = std::fmin(m.current, m.smoothed);
        m.output = std::fmin(m.output, m.smoothed);
        ++m.counter;
    } else {
        // Covers the two latest sub-windows, while pairMinimum still holds the pair from one
        // closing earlier. Together they span three, or 96 frames, so a rise in noise shows only
        // once the older minima have dropped out.
        const float pair = std::fmin(m.current, m.lastMinimum);
        m.output = std::fmin(m.smoothed, std::fmin(pair, m.pairMinimum));
        m.lastMinimum = m.current;
        m.pairCopy = m.pairMinimum = pair;
        m.current = m.smoothed;
        m.counter = 1;
    }
    // A minimum lies below the average, which the bias factor makes up for.
    return m.output * c.bias;
}

float NoiseReduction::calcAposterioriSNR(float power, float noise) const {
    const Coefs& c = *coefs_;
    // The small constant prevents division by zero when the noise estimate or the amount is 0.
    return std::fmin(std::fmax(power / (noise * c.amount + 1e-7f), c.aposterioriFloor), c.aposterioriCeiling);
}

// Weights the last frame's cleaned ratio against the present excess over the noise, which steadies
// the gain. A previous value of 4 and an aposteriori of 6 give 0.98 * 4 + 0.02 * 5 = 4.02.
float NoiseReduction::estAprioriSNRDecisionDirected(float aposteriori, int bin) const {
    const Coefs& c = *coefs_;
    return std::fmax(c.aprioriFloor,
                     c.alpha * states_->previous[bin] + c.alphaComplement * std::fmax(aposteriori - 1.0f, 0.0f));
}

// Multiplies the Wiener gain, apriori / (1 + apriori), by a factor that falls towards 0 with v.
// Ratios of 2 and 1 give v = 1 and a gain of 0.5 * 2 / 2.2, about 0.45.
float NoiseReduction::suppressionRuleMMSELSAApprox(float aposteriori, float apriori) {
    const float v = aposteriori * apriori / (1.0f + apriori);
    return (apriori / (1.0f + apriori)) * (v * v + v) / (v * v + v + 0.2f);
}

// For large v this approaches v / aposteriori, which is the Wiener gain again. Ratios of 2 and 1
// give about 0.66.
float NoiseReduction::suppressionRuleMMSESTAApprox(float aposteriori, float apriori) {
    const float v = aposteriori * apriori / (1.0f + apriori);
    return std::sqrt(v * v + 0.7212f * v) / aposteriori;
}

float NoiseReduction::suppressionRuleMAPL(float aposteriori, float apriori) {
    // The floor keeps the next line from dividing by zero. Ratios of 4 and 1 give x = 2, u =
    // 0.2825 and a gain of about 0.59.
    const float x = std::fmax(std::sqrt(aposteriori * apriori), 0.0001f);
    const float u = 0.5f - 0.435f / x;
    return u + std::sqrt(u * u + 0.063f / aposteriori);
}

void NoiseReduction::noiseEstLogBaselineTracking(float power, int bin) {
    float& baseline = states_->baseline[bin];
    if (power > baseline)
        baseline *= coefs_->baselineUp;
    else if (power < baseline)
        baseline *= coefs_->baselineDown;
}

void NoiseReduction::postFilter(float powerIn, float powerOut) {
    const Coefs& c = *coefs_;
    States& s = *states_;
    const float ratio = powerOut / (powerIn + 1e-7f);
    float length = 1.0f;
    if (c.postThreshold > ratio) {
        // The less power survives, the stronger the smoothing across bins. Threshold 0.4, scaling
        // 20 and ratio 0.1 give t = 15, length 31 and f of about 0.86. At or above the threshold
        // the length is 1, so f is 0 and gain[] keeps its values.
        const float t = (1.0f - ratio / c.postThreshold) * c.scaling;
        length = std::isfinite(t) ? 2.0f * std::round(t) + 1.0f : 1.0f;
    }
    const float f = (length - 1.0f) / (length + 3.7f);
    coefs_->postSmoothing = f;
    float running = 0.0f;
    for (int k = 0; k <= c.frames.half; ++k) {
        running = (running - s.gain[k]) * f + s.gain[k];
        s.gain[k] = running;
        s.spectrum[k] = {s.spectrum[k].re * running, s.spectrum[k].im * running};
    }
    s.postValue = running;
}

void NoiseReduction::processFrame() {
    const Coefs& c = *coefs_;
    States& s = *states_;
    const auto& g = c.frames;
    ShortTimeFrames::analysis(g, s.stores, s.frame);
    fft_.forward(s.frame, s.spectrum);
    float lambdaSum = 0.0f, powerIn = 0.0f, powerOut = 0.0f, noiseSum = 0.0f;
    for (int k = 0; k <= g.half; ++k) {
        Complex_t& x = s.spectrum[k];
        const float power = x.re * x.re + x.im * x.im;
        const float noise = noiseEstMinimumStatistic(power, k);
        const float gamma = calcAposterioriSNR(power, noise);
        const float xi = estAprioriSNRDecisionDirected(gamma, k);
        const float v = gamma * xi / (1.0f + xi);
        const float gain = suppressionRuleMMSELSAApprox(gamma, xi);
        s.gain[k] = gain;
        // Feeds estAprioriSNRDecisionDirected in the next frame, so it must be stored after that
        // call for this bin.
        s.previous[k] = gamma * gain * gain;
        x = {x.re * gain, x.im * gain};
        // Adds this bin's log likelihood ratio of speech against noise, for the detector below.
        lambdaSum += v - std::log(1.0f + xi);
        powerIn += power;
        powerOut += x.re * x.re + x.im * x.im;
        noiseSum += noise;
    }
    s.noiseLevel = noiseSum / static_cast<float>(g.half + 1);

    if (c.postFilter)
        postFilter(powerIn, powerOut);

    if (c.vadActive) {
        // Near 0 when speech dominates and 1 when the bins favour neither side. With the default
        // probabilities, d = 0 gives p = 1 and d = 1 gives p = 0.
        const float d = std::exp(-lambdaSum * c.inverseBins);
        s.ratio = (c.stay1 * s.ratio + c.p2) / (c.p1 * s.ratio + c.stay2) * d;
        // Published from the frame's own d, as the estimate is defined.
        const float p = (1.0f / (1.0f + d * c.p1OverP2) - c.q) * c.inverseOneMinusQ;
        // Median of p and the two values before it, as pMax holds the larger of those two. After
        // 0.1 and 0.9, a new 0.2 yields 0.2, so the single peak is dropped.
        const float median = std::fmin(std::fmin(std::fmax(s.p0, p), std::fmax(s.pBefore, p)), s.pMax);
        // This line and the next need the old p0, so it takes the new value last.
        s.pMax = std::fmax(s.p0, p);
        s.pBefore = s.p0;
        s.p0 = p;
        s.smoothed = (s.smoothed - median) * c.beta + median;
        s.presence = s.smoothed;
    }

    // Without resynthesis the scaled spectrum is not transformed back, though the noise estimate
    // above still advances.
    if (c.resynthesis)
        fft_.inverse(s.spectrum, s.frame);
    ShortTimeFrames::synthesis(g, s.stores, s.frame);
}

}  // namespace BV::AudioChain
