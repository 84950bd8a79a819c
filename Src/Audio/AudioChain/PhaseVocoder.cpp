/*
 * Turns each due frame into a spectrum, changes it according to the mode and overlap-adds the
 * result. The setters derive coefficients from clamped parameters, and several of them read the
 * frame size or pitch stored by another setter, so their order matters. Modes 0, 1, 3 and 4 share
 * one real inverse transform, while mode 2 builds a one-sided spectrum and takes a full complex
 * inverse. Phases and magnitudes for mode 2 live in States, and the phases carry over from frame
 * to frame.
 */
#include "Src/Audio/AudioChain/PhaseVocoder.h"

#include <cmath>
#include <cstring>

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

using EffectMath::clampLowFirst;

namespace {
constexpr double TWO_PI = 6.283185307179586;

// Goes from decibels to linear amplitude: -120 gives 0.000001 and 20 gives 10.
float decibels(float value) {
    return static_cast<float>(std::exp(static_cast<double>(value) * 2.302585092994046 * 0.05));
}

float magnitudeOf(Complex_t value) { return std::sqrt(value.re * value.re + value.im * value.im); }
}  // namespace

void PhaseVocoder::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

int PhaseVocoder::init(int sampleRate) {
    std::memset(static_cast<void*>(states_), 0, sizeof(States));
    std::memset(static_cast<void*>(x_), 0, sizeof(x_));
    std::memset(static_cast<void*>(y_), 0, sizeof(y_));
    // The generator multiplies its state, so a zero left by the memset would produce zeros
    // forever.
    states_->randomState = 1;
    setActive(0);
    // setFFTSize derives the hop from this value, so it has to be in place before the call.
    params_->overlap = 0.75f;
    setFFTSize(1024);
    setOverlap(0.75f);
    setMode(2);
    params_->pitch = 0;
    setPitch(0);
    // Needs the frame size, so it follows setFFTSize; setFormant below likewise reads the pitch
    // and follows setPitch.
    setNoiseThreshold(-120);
    setDenoisingActive(0);
    setFormantShiftActive(0);
    setFormant(0);
    setCepstralIndex(50);
    states_->position = 768;
    // Pitch correction starts switched off, which raises the frame to 2048
    // samples; the threshold keeps its value for 1024 and the position its 768.
    initPitchCorrector(sampleRate);
    return 0;
}

void PhaseVocoder::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

// Accepts powers of two only and returns 1 before touching any state otherwise. NaN and infinity
// become 0 and are refused, as is 1000, while 1023.6 rounds to 1024 and passes. Valid sizes
// outside the range are pulled to 16 or MAX_SIZE.
int PhaseVocoder::setFFTSize(float size) {
    const float rounded = std::isfinite(size) ? std::round(size) : 0.0f;
    if (!(rounded >= 1.0f) || rounded > 1073741824.0f)
        return 1;
    const auto n = static_cast<std::int64_t>(rounded);
    if ((n & (n - 1)) != 0)
        return 1;
    const int clamped = n < 16 ? 16 : (n > MAX_SIZE ? MAX_SIZE : static_cast<int>(n));
    params_->frameSize = clamped;
    params_->overlap = clampLowFirst(params_->overlap, 0.0f, 1.0f);
    // The hop is the part of the frame that does not overlap: 0.75 at 1024 samples gives 256.
    ShortTimeFrames::setGeometry(coefs_->frames, clamped,
                                 static_cast<int>((1.0f - params_->overlap) * static_cast<float>(clamped)));
    ShortTimeFrames::clearPastFrame(coefs_->frames, states_->stores.accumulator);
    UpdateInternalCoefs();
    fft_.resize(clamped / 2);
    // Mode 2 inverts all n complex bins, so this transform takes the full frame length, unlike the
    // real one above.
    complexFft_.resize(clamped);
    coefs_->corrector.cepstrumScale = 0.5f / static_cast<float>(clamped);
    return 0;
}

void PhaseVocoder::setOverlap(float overlap) {
    params_->overlap = clampLowFirst(overlap, 0.0f, 1.0f);
    const int n = coefs_->frames.size;
    ShortTimeFrames::setHop(coefs_->frames, static_cast<int>((1.0f - params_->overlap) * static_cast<float>(n)));
    UpdateInternalCoefs();
}

// Has to run after every change of size or hop. phaseAdvance is the phase that bin 1 gains in one
// hop, and bin k gains k times as much; a hop of a quarter frame gives π/2.
void PhaseVocoder::UpdateInternalCoefs() {
    const auto& g = coefs_->frames;
    coefs_->phaseAdvance = static_cast<float>(g.hop * TWO_PI / g.size);
    coefs_->frames.gain = static_cast<float>(g.hop) / g.energy;
}

void PhaseVocoder::setMode(float mode) {
    params_->mode = clampLowFirst(mode, 0.0f, 4.0f);
    // Adding 0.5 before truncation rounds to the nearest mode, so 1.5 selects 2. Mode 4 has no
    // case in processFrame and resynthesises the spectrum unchanged.
    coefs_->mode = static_cast<std::int32_t>(params_->mode + 0.5f);
}

void PhaseVocoder::setPitch(float semitones) {
    params_->pitch = clampLowFirst(semitones, -24.0f, 24.0f);
    // Twelve semitones double the ratio: 12 gives 2 and -12 gives 0.5.
    coefs_->pitchRatio = std::exp2(params_->pitch / 12.0f);
}

void PhaseVocoder::setNoiseThreshold(float value) {
    params_->noiseThreshold = clampLowFirst(value, -120.0f, 60.0f);
    // Bin magnitudes grow with the frame length, so the linear threshold is scaled by the size in
    // force at this call.
    coefs_->threshold = static_cast<float>(coefs_->frames.size) * decibels(params_->noiseThreshold);
}

void PhaseVocoder::setDenoisingActive(int active) { params_->denoiseActive = coefs_->denoiseActive = active; }

void PhaseVocoder::setFormantShiftActive(int active) { params_->formantActive = coefs_->formantActive = active; }

void PhaseVocoder::setFormant(float semitones) {
    params_->formant = clampLowFirst(semitones, -24.0f, 24.0f);
    // The pitch is subtracted because the later bin shift moves the envelope too. With pitch 12
    // and formant 0 the ratio is 0.5: the envelope is squeezed to half, and the shift by 2 puts it
    // back.
    coefs_->formantRatio = std::exp2((params_->formant - params_->pitch) / 12.0f);
}

// Builds the window that keeps only the slow part of the cepstrum, which is the spectral envelope.
// Entries between the ends are doubled to stand in for the mirrored half that is zeroed. Index 50
// gives 1 at 0, 2 from 1 to 49, 1 at 50 and 0 beyond.
void PhaseVocoder::setCepstralIndex(int index) {
    params_->cepstralIndex = index < 200 ? index : 200;
    const int n = coefs_->frames.size;
    int k = params_->cepstralIndex < 0 ? 0 : params_->cepstralIndex;
    if (k > n - 1)
        k = n - 1;
    float* lifter = coefs_->lifter;
    lifter[0] = 1.0f;
    for (int i = 1; i < k; ++i)
        lifter[i] = 2.0f;
    lifter[k] = 1.0f;
    for (int i = k + 1; i < MAX_SIZE; ++i)
        lifter[i] = 0.0f;
}

int PhaseVocoder::setParameter(int id, float v, int sampleRate) {
    // This bit alone picks the handler: 0x0E0101 goes to the pitch corrector, 0x0E0001 stays here.
    if (id & 0x100)
        return setParameterPitchCorrector(id, v, sampleRate);
    return setParameterPhaseVocoder(id, v);
}

int PhaseVocoder::setParameterPhaseVocoder(int id, float v) {
    switch (id) {
        case 0x0E0001: setActive(v != 0.0f); return 0;
        case 0x0E0002: setFFTSize(v); return 0;
        case 0x0E0003: setOverlap(v); return 0;
        case 0x0E0004: setMode(v); return 0;
        case 0x0E0006: setPitch(v); return 0;
        case 0x0E0007: setNoiseThreshold(v); return 0;
        case 0x0E0008: setDenoisingActive(v != 0.0f); return 0;
        case 0x0E0009: setFormantShiftActive(v != 0.0f); return 0;
        case 0x0E000A: setFormant(v); return 0;
        default: return 1;
    }
}

int PhaseVocoder::getParameter(int id, float* out) const {
    if (id & 0x100)
        return getParameterPitchCorrector(id, out);
    return getParameterPhaseVocoder(id, out);
}

int PhaseVocoder::getParameterPhaseVocoder(int id, float* out) const {
    switch (id) {
        case 0x0E0001: *out = static_cast<float>(params_->active); return 0;
        case 0x0E0002: *out = static_cast<float>(params_->frameSize); return 0;
        case 0x0E0003: *out = params_->overlap; return 0;
        case 0x0E0004: *out = params_->mode; return 0;
        case 0x0E0006: *out = params_->pitch; return 0;
        case 0x0E0007: *out = params_->noiseThreshold; return 0;
        case 0x0E0008: *out = static_cast<float>(params_->denoiseActive); return 0;
        case 0x0E0009: *out = static_cast<float>(params_->formantActive); return 0;
        case 0x0E000A: *out = params_->formant; return 0;
        default: return 1;
    }
}

// A soft gate: a magnitude equal to the threshold is halved, and one three times as large keeps
// 0.75. The threshold from setNoiseThreshold is above zero, so a silent bin gives 0 rather than
// 0/0.
float PhaseVocoder::denoiseGain(float magnitude) const {
    return coefs_->denoiseActive ? magnitude / (coefs_->threshold + magnitude) : 1.0f;
}

float PhaseVocoder::nextRandom() {
    // Park and Miller's minimal standard: 16807·s mod (2³¹ − 1).
    states_->randomState = static_cast<std::uint32_t>((std::uint64_t{states_->randomState} * 16807u) % 2147483647u);
    // The raw state serves directly as an angle in radians, since sine and cosine are periodic.
    return static_cast<float>(states_->randomState);
}

void PhaseVocoder::processRobotization(Complex_t* x) {
    for (int k = 0; k <= coefs_->frames.half; ++k) {
        const float a = magnitudeOf(x[k]);
        // Zero phase in every bin lines the partials up afresh in each frame, so the perceived
        // pitch follows the hop rate instead of the voice.
        x[k] = {a * denoiseGain(a), 0.0f};
    }
}

void PhaseVocoder::processWhisperization(Complex_t* x) {
    for (int k = 0; k <= coefs_->frames.half; ++k) {
        const float a = magnitudeOf(x[k]);
        const float phase = nextRandom();
        const float scaled = a * denoiseGain(a);
        // Random phases break the periodicity that carries pitch, while the magnitudes keep the
        // vowel's shape.
        x[k] = {scaled * std::cos(phase), scaled * std::sin(phase)};
    }
}

void PhaseVocoder::processDenoising(Complex_t* x) {
    for (int k = 0; k <= coefs_->frames.half; ++k) {
        const float a = magnitudeOf(x[k]);
        // Applies the gate whatever denoiseActive says, because choosing mode 3 already asks for
        // it. The phase is kept.
        const float g = a / (coefs_->threshold + a);
        x[k] = {x[k].re * g, x[k].im * g};
    }
}

void PhaseVocoder::processPitchShifting(Complex_t* x) {
    States& s = *states_;
    const int half = coefs_->frames.half;
    const int n = coefs_->frames.size;
    const float ratio = coefs_->pitchRatio;
    const float advance = coefs_->phaseAdvance;
    for (int k = 0; k <= half; ++k) {
        const float phase = std::atan2(x[k].im, x[k].re);
        const float delta = phase - s.previousPhase[k];
        s.previousPhase[k] = phase;
        float deviation = delta - static_cast<float>(k) * advance;
        const auto turns = static_cast<float>(static_cast<double>(deviation) * (1.0 / TWO_PI));
        const float wraps = std::isfinite(turns) ? std::round(turns) : 0.0f;
        // Removing whole turns leaves the small offset from the bin's centre frequency. With an
        // advance of π/2, bin 3 expects 4.712; a measured delta of -1.4 deviates by -6.112, which
        // wraps to 0.171, so the true advance is 4.883.
        deviation = static_cast<float>(static_cast<double>(deviation) - TWO_PI * static_cast<double>(wraps));
        s.synthesisPhase[k] += (static_cast<float>(k) * advance + deviation) * ratio;
        // Twice the magnitude: only the positive-frequency half is resynthesised.
        const float a = 2.0f * magnitudeOf(x[k]);
        s.magnitude[k] = a * denoiseGain(a);
        s.sourcePhase[k] = s.synthesisPhase[k];
    }

    if (coefs_->formantActive) {
        // Bin N/2 takes its log magnitude too, so the cepstrum comes from a
        // consistent log spectrum rather than a leftover analysis value.
        for (int k = 0; k <= half; ++k)
            x[k] = {std::log(s.magnitude[k] + 1e-5f), 0.0f};
        fft_.inverse(x, s.frame);
        // Dropping the high cepstral entries removes the harmonic ripple, so the forward transform
        // returns a smooth log envelope in the real parts.
        for (int i = 0; i < n; ++i)
            s.frame[i] *= coefs_->lifter[i];
        fft_.forward(s.frame, x);
        // The frame buffer is free for reuse here, as its lifted cepstrum has already been
        // transformed. Bins that no source reaches below keep the envelope value of bin half - 1.
        float* warped = s.frame;
        for (int k = 0; k <= half; ++k)
            warped[k] = x[half - 1].re;
        for (int k = 0; k < half; ++k) {
            const auto j = static_cast<int>(static_cast<float>(k) * coefs_->formantRatio);
            if (j >= 0 && j < half)
                warped[j] = x[k].re;
        }
        for (int k = 0; k < half; ++k) {
            // A difference of logs is a ratio of envelopes, so this gain swaps the bin's own
            // envelope for the moved one and leaves the harmonics alone.
            const float r = std::exp(warped[k] - x[k].re);
            warped[k] = r;
            s.magnitude[k] *= r;
        }
    }

    for (int k = 0; k <= half; ++k)
        s.shiftedMagnitude[k] = 0.0f;
    // Several sources may share a target: at ratio 0.5, bins 4 and 5 both land on 2, where their
    // magnitudes add and the phase of bin 5 wins. At ratio 2, sources above half / 2 fall past the
    // end and are dropped.
    for (int i = 0; i <= half; ++i) {
        const auto j = static_cast<int>(static_cast<float>(i) * ratio);
        if (j <= half) {
            s.shiftedMagnitude[j] += s.magnitude[i];
            s.shiftedPhase[j] = s.sourcePhase[i];
        }
    }
    for (int k = 0; k <= half; ++k)
        x[k] = {s.shiftedMagnitude[k] * std::cos(s.shiftedPhase[k]),
                s.shiftedMagnitude[k] * std::sin(s.shiftedPhase[k])};
    for (int k = half + 1; k < n; ++k)
        x[k] = {0.0f, 0.0f};
}

void PhaseVocoder::processFrame() {
    const auto& g = coefs_->frames;
    States& s = *states_;
    ShortTimeFrames::analysis(g, s.stores, s.frame);
    fft_.forward(s.frame, x_);
    switch (coefs_->mode) {
        case 0: processRobotization(x_); break;
        case 1: processWhisperization(x_); break;
        case 2: {
            // Detection has to come first, because the shift overwrites x_. Its result replaces
            // the ratio that setPitch stored.
            if (coefs_->corrector.active)
                coefs_->pitchRatio = picthScale(cepstralPitchDetector(x_));
            processPitchShifting(x_);
            complexFft_.complexInverse(x_, y_);
            const float scale = 1.0f / static_cast<float>(g.size);
            // With the negative frequencies zeroed the inverse is complex, and its real part is
            // the signal. This path applies the 1/n scale itself and returns before the real
            // inverse below.
            for (int i = 0; i < g.size; ++i)
                s.frame[i] = y_[i].re * scale;
            ShortTimeFrames::synthesis(g, s.stores, s.frame);
            return;
        }
        case 3: processDenoising(x_); break;
        default: break;
    }
    fft_.inverse(x_, s.frame);
    ShortTimeFrames::synthesis(g, s.stores, s.frame);
}

}  // namespace BV::AudioChain
