// The phase vocoder's pitch corrector: cepstral pitch detection, a note table
// from a 12-bit mask over five octaves, and the ratio toward the chosen note
// with hysteresis, amount, attack, release and hold.
#include <algorithm>
#include <cmath>

#include "Src/Audio/AudioChain/EffectMath.h"
#include "Src/Audio/AudioChain/PhaseVocoder.h"

namespace BV::AudioChain {

using EffectMath::clampLowFirst;

namespace {
// Per-frame smoothing factor for a time in milliseconds. 100 ms at 48000 Hz with a hop of 512 is
// 9.375 frames, giving exp(−2.2 / 9.375) ≈ 0.79; after that time about 11 % of the distance
// remains (e^−2.2). Zero returns 0, which makes the ratio jump at once and avoids dividing by zero
// frames. The result holds only for the hop it was computed with.
float frameCoefficient(float milliseconds, int sampleRate, int hop) {
    if (milliseconds <= 0.0f)
        return 0.0f;
    const float frames = milliseconds / static_cast<float>(hop) * 0.001f * static_cast<float>(sampleRate);
    return std::exp(-2.2f / frames);
}

// Converts decibels to a linear amplitude, 10^(value / 20): −120 becomes 0.000001 and 0 becomes 1.
float decibels(float value) {
    return static_cast<float>(std::exp(static_cast<double>(value) * 2.302585092994046 * 0.05));
}
}  // namespace

void PhaseVocoder::initPitchCorrector(int sampleRate) {
    CorrectorCoefs& c = coefs_->corrector;
    CorrectorStates& s = states_->corrector;
    c.sampleRate = sampleRate;
    s = {};
    s.voiced = 1;
    // The median history must agree with itself: runningMax stands for the larger of the two older
    // pitches, so all three start at the same value.
    s.previous = s.beforePrevious = s.runningMax = 100.0f;
    setPitchThreshold(-120.0f);
    setMaxPitchFrequency(600.0f, sampleRate);
    setMinPitchFrequency(50.0f, sampleRate);
    // Comes before the mask because setScaleCode builds the table only while the setter type is
    // nonzero. The mask 4095 then enables all twelve notes, 60 entries over five octaves.
    setScaleSetterType(1);
    setScaleCode(4095.0f);
    params_->key = params_->scale = 0.0f;
    setScaleExtendActive(0);
    setAmount(0.0f);
    setAttack(0.0f, sampleRate);
    setRelease(0.0f, sampleRate);
    setHoldTime(0.0f, sampleRate);
    setMedianFilterActive(1);
    setOscillationFactor(0.0f);
    setExtesionFactor(0.0f);
    setActivePitchCorrection(0);
}

void PhaseVocoder::setActivePitchCorrection(int active) {
    params_->correctionActive = coefs_->corrector.active = active;
    // Detection needs 2048-sample frames, whatever the flag.
    if (coefs_->frames.size < MAX_SIZE)
        setFFTSize(static_cast<float>(MAX_SIZE));
}

void PhaseVocoder::setKey(float key) {
    params_->key = clampLowFirst(key, 0.0f, 12.0f);
    calcScaleTable();
}

void PhaseVocoder::setScale(float scale) {
    params_->scale = clampLowFirst(scale, 0.0f, 5.0f);
    calcScaleTable();
}

// The mask is stored in either case, but with setter type 0 it reaches the table only at the next
// rebuild, for example through setKey or setScale.
void PhaseVocoder::setScaleCode(float mask) {
    params_->notesMask = mask;
    if (params_->setterType)
        calcScaleTable();
}

void PhaseVocoder::setScaleSetterType(int type) { params_->setterType = type; }

void PhaseVocoder::setScaleExtendActive(int active) { params_->extendActive = coefs_->corrector.extendActive = active; }

void PhaseVocoder::setMedianFilterActive(int active) {
    params_->medianActive = coefs_->corrector.medianActive = active;
}

void PhaseVocoder::setAmount(float percent) {
    params_->amount = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->corrector.amount = params_->amount / 100.0f;
}

void PhaseVocoder::setAttack(float milliseconds, int sampleRate) {
    params_->attack = clampLowFirst(milliseconds, 0.0f, 1000.0f);
    coefs_->corrector.attack = frameCoefficient(params_->attack, sampleRate, coefs_->frames.hop);
}

void PhaseVocoder::setRelease(float milliseconds, int sampleRate) {
    params_->release = clampLowFirst(milliseconds, 0.0f, 1000.0f);
    coefs_->corrector.release = frameCoefficient(params_->release, sampleRate, coefs_->frames.hop);
}

// Converts the time to whole frames, rounded to the nearest: 100 ms at 48000 Hz with a hop of 512
// is 9.375, so 9 frames. Short times can round to 0, which means no hold.
void PhaseVocoder::setHoldTime(float milliseconds, int sampleRate) {
    params_->hold = clampLowFirst(milliseconds, 0.0f, 1000.0f);
    coefs_->corrector.holdFrames = static_cast<std::int32_t>(
        std::round(static_cast<float>(sampleRate) * params_->hold * 0.001f / static_cast<float>(coefs_->frames.hop)));
}

void PhaseVocoder::setOscillationFactor(float percent) {
    params_->oscillation = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->corrector.oscillation = params_->oscillation / 100.0f;
}

// Maps 0..100 % to 0..0.66, so the weight 1 − g that picthScale gives to the midpoint never falls
// below about a third.
void PhaseVocoder::setExtesionFactor(float percent) {
    params_->extension = clampLowFirst(percent, 0.0f, 100.0f);
    coefs_->corrector.extension = params_->extension * 0.66f / 100.0f;
}

// The highest pitch sets the shortest lag to search: 600 Hz at 48000 Hz is a lag of 80 samples.
// setMinPitchFrequency sets the longest in the same way.
void PhaseVocoder::setMaxPitchFrequency(float frequency, int sampleRate) {
    params_->maxFrequency = clampLowFirst(frequency, 100.0f, 800.0f);
    coefs_->corrector.minLag = static_cast<float>(sampleRate) / params_->maxFrequency;
}

void PhaseVocoder::setMinPitchFrequency(float frequency, int sampleRate) {
    params_->minFrequency = clampLowFirst(frequency, 40.0f, 200.0f);
    coefs_->corrector.maxLag = static_cast<float>(sampleRate) / params_->minFrequency;
}

void PhaseVocoder::setPitchThreshold(float value) {
    params_->voicingThreshold = clampLowFirst(value, -120.0f, 0.0f);
    coefs_->corrector.threshold = decibels(params_->voicingThreshold);
}

// Rebuilds the note table in rising frequency order, which the search in picthScale relies on. An
// empty mask leaves noteCount at 0, and picthScale then aims for a ratio of 1.
void PhaseVocoder::calcScaleTable() {
    CorrectorCoefs& c = coefs_->corrector;
    const float mask = std::isfinite(params_->notesMask) ? std::round(params_->notesMask) : 0.0f;
    // fmod comes before the cast because converting a float too large for the integer type is
    // undefined. Only the low twelve bits count: 4097 acts as 1.
    c.mask = static_cast<std::int32_t>(static_cast<std::int64_t>(std::fmod(mask, 4096.0f)) & 0xFFF);
    c.noteCount = 0;
    for (int octave = 0; octave < 5; ++octave) {
        for (int note = 0; note < 12; ++note) {
            if (!(c.mask & (1 << note)))
                continue;
            const int m = 12 * octave + note;
            // Bit 0 is the note A: m = 48 gives 440 Hz, m = 0 gives 27.5 Hz and m = 59 gives
            // 830.609 Hz, rounded to a thousandth.
            const double frequency = 440.0 * std::pow(2.0, (m - 48) / 12.0);
            c.notes[c.noteCount++] = static_cast<float>(std::round(frequency * 1000.0) / 1000.0);
        }
    }
}

// Returns 0 when the id is known, and 1, with nothing changed, when it is not. Flags count as set
// for any nonzero value.
int PhaseVocoder::setParameterPitchCorrector(int id, float v, int fs) {
    switch (id) {
        case 0x0E0101: setActivePitchCorrection(v != 0.0f); return 0;
        case 0x0E0102: setKey(v); return 0;
        case 0x0E0103: setScale(v); return 0;
        case 0x0E0104: setScaleCode(v); return 0;
        case 0x0E0106: setMinPitchFrequency(v, fs); return 0;
        case 0x0E0107: setMaxPitchFrequency(v, fs); return 0;
        case 0x0E0108: setPitchThreshold(v); return 0;
        case 0x0E010A: setAmount(v); return 0;
        case 0x0E010B: setAttack(v, fs); return 0;
        case 0x0E010C: setRelease(v, fs); return 0;
        case 0x0E010D: setScaleSetterType(v != 0.0f); return 0;
        case 0x0E010E: setScaleExtendActive(v != 0.0f); return 0;
        case 0x0E010F: setMedianFilterActive(v != 0.0f); return 0;
        case 0x0E0110: setHoldTime(v, fs); return 0;
        case 0x0E0111: setOscillationFactor(v); return 0;
        case 0x0E0112: setExtesionFactor(v); return 0;
        default: return 1;
    }
}

int PhaseVocoder::getParameterPitchCorrector(int id, float* out) const {
    const Params& p = *params_;
    switch (id) {
        case 0x0E0101: *out = static_cast<float>(p.correctionActive); return 0;
        case 0x0E0102: *out = p.key; return 0;
        case 0x0E0103: *out = p.scale; return 0;
        case 0x0E0104: *out = p.notesMask; return 0;
        case 0x0E0106: *out = p.minFrequency; return 0;
        case 0x0E0107: *out = p.maxFrequency; return 0;
        case 0x0E0108: *out = p.voicingThreshold; return 0;
        case 0x0E010A: *out = p.amount; return 0;
        case 0x0E010B: *out = p.attack; return 0;
        case 0x0E010C: *out = p.release; return 0;
        case 0x0E010D: *out = static_cast<float>(p.setterType); return 0;
        case 0x0E010E: *out = static_cast<float>(p.extendActive); return 0;
        case 0x0E010F: *out = static_cast<float>(p.medianActive); return 0;
        case 0x0E0110: *out = p.hold; return 0;
        case 0x0E0111: *out = p.oscillation; return 0;
        case 0x0E0112: *out = p.extension; return 0;
        // This id and the next are results rather than settings, so the setter has no case for
        // them. The pitch reads 0 while the frame is unvoiced.
        case 0x0E0113: *out = states_->corrector.publishedPitch; return 0;
        case 0x0E0114: *out = coefs_->pitchRatio; return 0;
        default: return 1;
    }
}

// Finds the pitch as the strongest cepstral peak within the allowed lags: log power spectrum, a
// second forward transform, peak search, refinement, then an optional median. It also updates the
// voiced flag that picthScale reads, so it has to run first for each frame. x is only read, while
// y_ and states_->frame are overwritten as scratch.
float PhaseVocoder::cepstralPitchDetector(Complex_t* x) {
    const CorrectorCoefs& c = coefs_->corrector;
    CorrectorStates& s = states_->corrector;
    const int half = coefs_->frames.half;
    const int n = coefs_->frames.size;
    for (int k = 0; k < half; ++k)
        y_[k] = x[k];
    float* frame = states_->frame;
    // The small constant keeps a silent bin at −6 instead of minus infinity, which would spoil the
    // whole transform.
    for (int k = 0; k < half; ++k)
        frame[k] = std::log10(y_[k].re * y_[k].re + y_[k].im * y_[k].im + 1e-6f);
    // The second half holds zeros rather than the frame's leftover samples.
    for (int k = half; k < n; ++k)
        frame[k] = 0.0f;
    fft_.forward(frame, y_);
    float* cepstrum = states_->cepstrum;
    for (int k = 0; k < half; ++k)
        cepstrum[k] = std::fabs(y_[k].re * c.cepstrumScale);

    float best = 0.0f;
    int lag = 0;
    // Default limits at 48000 Hz search lags 80 to 959. The bounds l >= 1 and l <= half − 2 keep
    // both neighbours of the peak inside the cepstrum for the refinement below. On equal peaks the
    // shorter lag wins.
    for (auto l = static_cast<int>(c.minLag); static_cast<float>(l) < c.maxLag && l <= half - 2; ++l) {
        if (l >= 1 && cepstrum[l] > best) {
            best = cepstrum[l];
            lag = l;
        }
    }
    float f;
    bool voiced;
    if (lag == 0) {
        // No peak in range: unvoiced, and the frequency stays where it was.
        f = s.frequency;
        voiced = false;
    } else {
        const float a = cepstrum[lag - 1];
        const float b = cepstrum[lag + 1];
        // Fits a parabola through the peak and its neighbours to get a fractional lag. With a =
        // 0.2, best = 0.4 and b = 0.3 the denominator is −0.3 and delta is about 0.167, so lag 100
        // at 48000 Hz reads 479.2 Hz instead of 480. A zero denominator means the points lie on a
        // line, and the lag stays whole.
        const float denominator = a - 2.0f * best + b;
        const float delta = denominator != 0.0f ? 0.5f * (a - b) / denominator : 0.0f;
        f = static_cast<float>(c.sampleRate) / (static_cast<float>(lag) + delta);
        voiced = best > c.threshold;
    }
    if (c.medianActive) {
        const float raw = f;
        // Median of the last three raw pitches, taken as the smallest of the three pairwise
        // maxima; runningMax supplies the pair of older values. After 200 and 400, a raw 205 gives
        // min(400, 205, 400) = 205, so the single jump to 400 never becomes the median.
        f = std::min({std::max(s.previous, raw), std::max(s.beforePrevious, raw), s.runningMax});
        // Must be computed before the history shifts, since the next frame needs the maximum of
        // this raw value and the one before it.
        s.runningMax = std::max(s.previous, raw);
        s.beforePrevious = s.previous;
        s.previous = raw;
        // The median tends to lag by one frame, so the voiced flag is delayed by one frame to
        // match.
        s.voiced = s.pendingVoiced;
        s.pendingVoiced = voiced;
    } else {
        s.voiced = voiced;
    }
    // The frequency is kept even for unvoiced frames, because a later frame without a peak falls
    // back on it.
    s.frequency = f;
    s.publishedPitch = s.voiced ? f : 0.0f;
    return f;
}

// Turns the detected frequency into a smoothed pitch ratio. It picks a target note with
// hysteresis, blends the correction by amount, then moves the stored ratio toward the result.
// Unvoiced frames and an empty table aim for 1, still through the hold and smoothing at the end.
float PhaseVocoder::picthScale(float f) {
    const CorrectorCoefs& c = coefs_->corrector;
    CorrectorStates& s = states_->corrector;
    const float* table = c.notes;
    const int count = c.noteCount;
    float a = 1.0f;
    if (s.voiced && count == 1) {
        a = 1.0f - c.amount + (table[0] / f) * c.amount;
    } else if (s.voiced && count >= 2) {
        // The search runs over whatever the table holds; long tables keep
        // their notes 4..count − 2.
        const int first = count >= 6 ? 4 : 1;
        const int last = count >= 6 ? count - 2 : count - 1;
        // Ends up as the index of the note above f, with the note below at idx − 1. With the full
        // table, 445 Hz gives idx = 49, the pair 440 and 466.164. A frequency above the searched
        // range keeps last.
        int idx = last;
        for (int i = first; i <= last; ++i) {
            if (table[i] > f) {
                idx = i;
                break;
            }
        }
        float target;
        const float o = c.oscillation;
        if (!c.extendActive || count < 4) {
            const float d = table[idx - 1], e = table[idx];
            const float mid = (d + e) / 2.0f;
            s.twoNotes[0] = d;
            s.twoNotes[1] = e;
            // Oscillation 0 puts both thresholds on the midpoint, so there is no hysteresis; 1
            // moves them out to the notes. For 440 and 466.164 at 0.5 they are about 446.5 and
            // 459.6: the upper note is held until f drops below the first, the lower until f
            // exceeds the second.
            s.low = o * d + (1.0f - o) * mid;
            s.high = o * e + (1.0f - o) * mid;
            if (s.upper) {
                if (s.low > f) {
                    target = d;
                    s.upper = 0;
                } else {
                    target = e;
                }
            } else if (f > s.high) {
                target = e;
                s.upper = 1;
            } else {
                target = d;
            }
            s.twoTarget = target;
        } else {
            // Keeps idx − 2 and idx + 1 inside the table. This branch needs at least four notes,
            // otherwise the clamp's lower bound would exceed its upper one.
            idx = std::clamp(idx, 2, count - 2);
            const float cc = table[idx - 2], d = table[idx - 1], e = table[idx], g4 = table[idx + 1];
            const float g = c.extension;
            const float l = (d + e) / 2.0f;
            const float m = (1.0f - g) * l;
            const float oo = g * d + m;
            // h is half the gap between paired thresholds and vanishes when extension or
            // oscillation is 0. With d = 400, e = 440, g = 0.5 and o = 1, l is 420, oo is 410 and
            // h is 5, so t[2] is 425 and t[3] is 415.
            const float h = (l - oo) * 0.5f * o;
            const float t0 = g * cc + m;
            float* t = s.thresholds;
            t[0] = t0 + h;
            t[1] = t0 - h;
            t[2] = l + h;
            t[3] = l - h;
            t[4] = oo - h;
            t[5] = oo + h;
            s.fourNotes[0] = cc;
            s.fourNotes[1] = d;
            s.fourNotes[2] = e;
            s.fourNotes[3] = g4;
            target = s.fourTarget;
            // The state is a position in fourNotes, not a table index, and it persists between
            // frames. It moves at most one step per frame, so a large leap in f from state 0 first
            // lands on d.
            switch (s.fourState) {
                case 0:
                    if (f > t[0]) {
                        s.fourState = 1;
                        target = d;
                    } else {
                        target = cc;
                    }
                    break;
                case 1:
                    if (f < t[1]) {
                        s.fourState = 0;
                        target = cc;
                    } else if (f > t[2]) {
                        s.fourState = 2;
                        target = e;
                    } else {
                        target = d;
                    }
                    break;
                case 2:
                    if (f < t[3]) {
                        s.fourState = 1;
                        target = d;
                    } else if (f > t[5]) {
                        s.fourState = 3;
                        target = g4;
                    } else {
                        target = e;
                    }
                    break;
                case 3:
                    if (f < t[4]) {
                        s.fourState = 2;
                        target = e;
                    } else {
                        target = g4;
                    }
                    break;
                default: break;
            }
            s.fourTarget = target;
        }
        // Amount blends between no change and full correction: f = 430, target = 440 and amount
        // 0.5 give about 1.0116, half of the full 1.0233.
        a = 1.0f - c.amount + (target / f) * c.amount;
    }
    // A frame without a usable frequency asks for no change.
    if (!(f > 0.0f) || !std::isfinite(a))
        a = 1.0f;

    // A reference, so the branches below update the ratio kept for the next frame. A change of
    // direction must first use up holdFrames frames, during which the ratio stands still; each
    // counted frame clears the opposite counter. With a hold of 3, the fourth rising frame is the
    // first to move it. A ratio equal to the target takes the falling side.
    float& r = s.ratio;
    if (r < a) {
        if (s.riseCount < c.holdFrames) {
            ++s.riseCount;
            s.fallCount = 0;
        } else {
            // Keeps the fraction attack of the remaining distance: from 1.0 toward 1.1 with 0.79
            // the ratio becomes 1.021. Zero lands on the target at once.
            r = a + (r - a) * c.attack;
        }
    } else if (s.fallCount < c.holdFrames) {
        ++s.fallCount;
        s.riseCount = 0;
    } else {
        r = a + (r - a) * c.release;
    }
    // Limits only the returned value to an octave either way; the stored ratio is not clamped.
    return std::clamp(r, 0.5f, 2.0f);
}

}  // namespace BV::AudioChain
