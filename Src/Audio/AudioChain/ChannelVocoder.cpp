/*
 * Works on two mono streams one sample at a time, storing filtered input until a hop is full and
 * then running one short-time transform pass. The setters clamp a request into Params, which
 * getParameter reads back, and derive from it the Coefs values used by the audio path; signal
 * history lives in States. The three blocks are only pointed to, so setData must come before init,
 * and init before process because it sets the frame geometry. A pass runs analysis, denoising,
 * band gains and synthesis in that order and leaves one hop of output for the following calls to
 * process.
 */
#include "Src/Audio/AudioChain/ChannelVocoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

using EffectMath::clampLowFirst;

namespace {
// Uniform over -1 to 1 from one draw of the engine: -1 + 2 (x - 1) 2^-31, in float.
struct NoiseDistribution {
    // The engine yields 1 to 2^31 - 2, so subtracting 1 starts the range at zero. The first draw
    // from seed 1 is 48271, giving 48270 × 2^-31, about 0.0000225, and a result near -0.999955.
    float operator()(std::minstd_rand& engine) const {
        const float unit = static_cast<float>(engine() - 1) * 4.656612873077393e-10f;  // 2^-31
        return -1.0f + 2.0f * unit;
    }
};
}  // namespace

float noiseGenerator() {
    // Per thread, never reset: the vocoders of one thread share the sequence.
    thread_local std::minstd_rand randEngine(1);
    thread_local NoiseDistribution randDistribution;
    return randDistribution(randEngine);
}

namespace {
// Second-order section with Q = 1/√2, the Butterworth response: alpha is sin(w) / (2Q), hence the
// division by √2. The coefficients are already divided by a0, so step needs no further scaling.
ChannelVocoder::Biquad design(float frequency, int sampleRate, bool highPass) {
    const auto w = static_cast<float>(2.0 * 3.141592653589793 * static_cast<double>(frequency) / sampleRate);
    const float s = std::sin(w), c = std::cos(w);
    const float alpha = s / 1.4142135f;
    const float a0 = 1.0f + alpha;
    ChannelVocoder::Biquad q{};
    if (highPass) {
        q.b0 = q.b2 = 0.5f * (1.0f + c) / a0;
        q.b1 = -(1.0f + c) / a0;
    } else {
        // At a quarter of the sample rate c is 0 and a0 about 1.7071, so b0 = b2 ≈ 0.2929, b1 ≈
        // 0.5858, a1 = 0 and a2 ≈ 0.1716. The b sum equals 1 + a1 + a2, which gives unity gain at
        // DC.
        q.b0 = q.b2 = 0.5f * (1.0f - c) / a0;
        q.b1 = (1.0f - c) / a0;
    }
    q.a1 = -2.0f * c / a0;
    q.a2 = (1.0f - alpha) / a0;
    return q;
}

float step(const ChannelVocoder::Biquad& q, ChannelVocoder::FilterState& s, float x) {
    // Direct form I: the feedback terms are subtracted, so a1 and a2 must keep the signs design
    // gives them.
    const float y = q.b0 * x + q.b1 * s.x1 + q.b2 * s.x2 - (q.a1 * s.y1 + q.a2 * s.y2);
    // The older slot is filled first; the other order would overwrite x1 before it was saved.
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

float magnitudeOf(Complex_t v) { return std::sqrt(v.re * v.re + v.im * v.im); }
}  // namespace

void ChannelVocoder::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int ChannelVocoder::init(int sampleRate) {
    std::memset(static_cast<void*>(states_), 0, sizeof(States));
    setActive(0);
    // Written directly because setFFTSize derives the hop from it: (1 - 0.75) × 1024 = 256
    // samples.
    params_->overlap = 0.75f;
    // Must precede setNumBands and setThreshold, which both read the frame geometry.
    setFFTSize(1024);
    // Comes before setNumBands, which reads the amount. The band count used here is provisional,
    // as setNumBands computes processedBands again.
    setAmount(100);
    setNumBands(64);
    setModLevel(0);
    setCarLevel(0);
    setNoiseLevel(-120);
    setModHPFreq(5, sampleRate);
    setCarLPFreq(10000, sampleRate);
    setNoiseHPFreq(5, sampleRate);
    setThreshold(-120);
    setMix(100);
    setMode(1);
    // The first frame therefore runs after one hop of input, with the zeroed store standing in for
    // the older samples.
    states_->position = coefs_->frames.keep;
    return 0;
}

void ChannelVocoder::setActive(int active) { params_->active = coefs_->active = active; }

int ChannelVocoder::setFFTSize(float size) {
    const int a = static_cast<int>(clampLowFirst(size, 16.0f, static_cast<float>(MAX_SIZE)));
    params_->frameSize = a;
    // Power-of-two test: 1024 & 1023 is 0, while 1000 & 999 is 992, so a size of 1000 returns 1
    // before the geometry or the transform is touched.
    if ((a & (a - 1)) != 0)
        return 1;
    params_->overlap = clampLowFirst(params_->overlap, 0.0f, 1.0f);
    ShortTimeFrames::setGeometry(coefs_->frames, a, static_cast<int>((1.0f - params_->overlap) * static_cast<float>(a)),
                                 ShortTimeFrames::WindowCosine::Float);
    ShortTimeFrames::clearPastFrame(coefs_->frames, states_->accumulator);
    // The transform is sized by half the frame length, so it has to follow a change of geometry.
    fft_.resize(a / 2);
    return 0;
}

void ChannelVocoder::setOverlap(float overlap) {
    params_->overlap = clampLowFirst(overlap, 0.0f, 1.0f);
    ShortTimeFrames::setHop(coefs_->frames,
                            static_cast<int>((1.0f - params_->overlap) * static_cast<float>(coefs_->frames.size)));
}

void ChannelVocoder::setModLevel(float decibels) {
    params_->modLevel = clampLowFirst(decibels, -120.0f, 18.0f);
    coefs_->modGain = EffectMath::decibelsToGain(params_->modLevel);
}

void ChannelVocoder::setCarLevel(float decibels) {
    params_->carLevel = clampLowFirst(decibels, -120.0f, 18.0f);
    coefs_->carGain = EffectMath::decibelsToGain(params_->carLevel);
}

void ChannelVocoder::setNoiseLevel(float decibels) {
    params_->noiseLevel = clampLowFirst(decibels, -120.0f, 18.0f);
    coefs_->noiseGain = EffectMath::decibelsToGain(params_->noiseLevel);
}

void ChannelVocoder::setModHPFreq(float frequency, int sampleRate) {
    params_->modHighPass = EffectMath::clampCutoff(frequency, sampleRate);
    coefs_->modFilter = design(params_->modHighPass, sampleRate, true);
}

void ChannelVocoder::setCarLPFreq(float frequency, int sampleRate) {
    params_->carLowPass = EffectMath::clampCutoff(frequency, sampleRate);
    coefs_->carFilter = design(params_->carLowPass, sampleRate, false);
}

void ChannelVocoder::setNoiseHPFreq(float frequency, int sampleRate) {
    params_->noiseHighPass = EffectMath::clampCutoff(frequency, sampleRate);
    coefs_->noiseFilter = design(params_->noiseHighPass, sampleRate, true);
}

void ChannelVocoder::setNumBands(float bands) {
    params_->bands = clampLowFirst(bands, 0.0f, 512.0f);
    // Rounded to the nearest whole count; zero bands give a width of 0, which makes processFrame
    // skip the band stage.
    const auto k = static_cast<int>(params_->bands + 0.5f);
    // Integer division: 512 / 64 = 8 bins per band after init. With 100 bands the width is 5, so
    // the bands end at bin 499 and the bins above stay outside them.
    coefs_->binsPerBand = k > 0 ? coefs_->frames.half / k : 0;
    // Same product as in setAmount, so either setter can run last. With 64 bands and an amount of
    // 50 the lowest 32 are processed.
    coefs_->processedBands = static_cast<std::int32_t>(params_->bands * params_->amount * 0.01f);
}

void ChannelVocoder::setThreshold(float decibels) {
    params_->threshold = clampLowFirst(decibels, -120.0f, 60.0f);
    // Scaled by the frame size because the magnitudes of an unnormalised transform grow with its
    // length.
    coefs_->threshold = EffectMath::decibelsToGain(params_->threshold) * static_cast<float>(coefs_->frames.size);
}

void ChannelVocoder::setAmount(float percent) {
    params_->amount = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->processedBands = static_cast<std::int32_t>(params_->amount * params_->bands * 0.01f);
}

void ChannelVocoder::setMix(float percent) {
    params_->mix = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->wet = params_->mix * 0.01f;
    coefs_->dry = 1.0f - coefs_->wet;
}

void ChannelVocoder::setMode(float mode) {
    params_->mode = clampLowFirst(mode, 0.0f, 10.0f);
    // Only the parity of the rounded mode counts: 1 and 3 select the division by the carrier sum,
    // 0 and 2 leave it out.
    coefs_->modeBit = static_cast<int>(params_->mode + 0.5f) & 1;
}

int ChannelVocoder::setParameter(int id, float v, int fs) {
    switch (id) {
        case 0x200001: setActive(v != 0.0f); return 0;
        case 0x200002: setFFTSize(v); return 0;
        case 0x200003: setModLevel(v); return 0;
        case 0x200004: setCarLevel(v); return 0;
        case 0x200005: setNoiseLevel(v); return 0;
        case 0x200006: setModHPFreq(v, fs); return 0;
        case 0x200007: setCarLPFreq(v, fs); return 0;
        case 0x200008: setNoiseHPFreq(v, fs); return 0;
        case 0x200009: setNumBands(v); return 0;
        case 0x20000A: setThreshold(v); return 0;
        case 0x20000B: setAmount(v); return 0;
        case 0x20000C: setMix(v); return 0;
        case 0x20000D: setMode(v); return 0;
        default: return 1;
    }
}

int ChannelVocoder::getParameter(int id, float* out) const {
    const Params& p = *params_;
    switch (id) {
        case 0x200001: *out = static_cast<float>(p.active); return 0;
        case 0x200002: *out = static_cast<float>(p.frameSize); return 0;
        case 0x200003: *out = p.modLevel; return 0;
        case 0x200004: *out = p.carLevel; return 0;
        case 0x200005: *out = p.noiseLevel; return 0;
        case 0x200006: *out = p.modHighPass; return 0;
        case 0x200007: *out = p.carLowPass; return 0;
        case 0x200008: *out = p.noiseHighPass; return 0;
        case 0x200009: *out = p.bands; return 0;
        case 0x20000A: *out = p.threshold; return 0;
        case 0x20000B: *out = p.amount; return 0;
        case 0x20000C: *out = p.mix; return 0;
        case 0x20000D: *out = p.mode; return 0;
        default: return 1;
    }
}

// Both inputs are read before the output is written, so out may alias either of them. While
// inactive, the sample is copied and the filters, stores and noise sequence stand still.
void ChannelVocoder::process(const float* modulator, const float* carrier, float* out) {
    if (!coefs_->active) {
        *out = *modulator;
        return;
    }
    const Coefs& c = *coefs_;
    States& s = *states_;
    const float u = step(c.modFilter, s.modFilter, *modulator) * c.modGain;
    const float e = *carrier;
    const float r = step(c.noiseFilter, s.noiseFilter, noiseGenerator()) * c.noiseGain;
    const float q = step(c.carFilter, s.carFilter, e) * c.carGain + r;
    // This slot of the carrier store still holds the delayed modulator that synthesis put there,
    // so it is read for the dry part before the new carrier sample replaces it. The wet part is
    // limited to p >= keep, as output is indexed from keep.
    const int p = s.position;
    const int keep = c.frames.keep;
    *out = c.dry * s.carrier[p] + (p >= keep ? c.wet * s.output[p - keep] : 0.0f);
    s.modulator[p] = u;
    s.carrier[p] = q;
    s.position = p + 1;
    if (s.position < c.frames.size)
        return;
    // Restarts at the first slot to be refilled; the samples below it are the overlap shared with
    // the next frame.
    s.position = keep;
    processFrame();
}

void ChannelVocoder::analysis(const float* store, float* frame) const {
    for (int i = 0; i < coefs_->frames.size; ++i)
        frame[i] = store[i] * coefs_->frames.window[i];
}

// Soft gate per bin: a magnitude equal to the threshold is halved, three times the threshold keeps
// 0.75, and much larger ones pass almost unchanged. The phase is kept because both parts share the
// gain.
void ChannelVocoder::processDenoising(Complex_t* m) const {
    for (int k = 0; k <= coefs_->frames.half; ++k) {
        const float a = magnitudeOf(m[k]);
        const float g = a / (coefs_->threshold + a);
        m[k] = {m[k].re * g, m[k].im * g};
    }
}

// Overlap-add: the window is applied a second time here, and the first h accumulator samples are
// then finished, since later frames start h samples further on.
void ChannelVocoder::synthesis(float* frame) {
    const auto& g = coefs_->frames;
    States& s = *states_;
    const int n = g.size, h = g.hop;
    for (int i = 0; i < n; ++i)
        s.accumulator[i] += g.gain * frame[i] * g.window[i];
    std::memcpy(s.output, s.accumulator, sizeof(float) * static_cast<std::size_t>(h));
    // Moves n floats starting at h, so it also reads h entries past the frame. Those have to be
    // zero, as they become the empty tail that the next frame adds into.
    std::memmove(s.accumulator, s.accumulator + h, sizeof(float) * static_cast<std::size_t>(n));
    std::memmove(s.carrier, s.carrier + h, sizeof(float) * static_cast<std::size_t>(n - h));
    // The carrier store's tail delays the dry modulator by exactly N samples.
    std::memcpy(s.carrier + (n - h), s.modulator, sizeof(float) * static_cast<std::size_t>(h));
    // Must follow the copy above, which needs the h oldest modulator samples before this shift
    // discards them. With a frame of 1024 and a hop of 256, a sample takes four passes to get
    // there.
    std::memmove(s.modulator, s.modulator + h, sizeof(float) * static_cast<std::size_t>(n - h));
}

void ChannelVocoder::processFrame() {
    const Coefs& c = *coefs_;
    States& s = *states_;
    analysis(s.modulator, s.modulatorFrame);
    analysis(s.carrier, s.carrierFrame);
    fft_.forward(s.modulatorFrame, modulatorSpectrum_);
    fft_.forward(s.carrierFrame, carrierSpectrum_);
    // Done before the band sums, so the gains follow the denoised modulator; the carrier is left
    // as it is.
    processDenoising(modulatorSpectrum_);
    const int width = c.binsPerBand;
    if (width > 0) {
        // After the frame shrinks a band can reach past this frame's N bins, into spectra left
        // by earlier, larger frames: such bands stay as they are.
        const int bands = std::min(c.processedBands, c.frames.size / width);
        // Bins outside the processed bands keep the denoised modulator. With 64 bands of 8 bins,
        // bins 0 to 511 are replaced and bin 512 is not.
        for (int b = 0; b < bands; ++b) {
            float carrierSum = 0.0f, modulatorSum = 0.0f;
            for (int k = b * width; k < b * width + width; ++k) {
                carrierSum += magnitudeOf(carrierSpectrum_[k]);
                modulatorSum += magnitudeOf(modulatorSpectrum_[k]);
            }
            // A band without carrier gets no gain rather than a division by zero.
            float gain = modulatorSum;
            // With sums of 6 for the modulator and 3 for the carrier, the gain is 2 when the bit
            // is set, which brings the band to the modulator's sum, and 6 when it is clear.
            if (c.modeBit)
                gain = carrierSum > 0.0f ? modulatorSum / carrierSum : 0.0f;
            for (int k = b * width; k < b * width + width; ++k)
                modulatorSpectrum_[k] = {carrierSpectrum_[k].re * gain, carrierSpectrum_[k].im * gain};
        }
    }
    fft_.inverse(modulatorSpectrum_, s.modulatorFrame);
    synthesis(s.modulatorFrame);
}

}  // namespace BV::AudioChain
