/*
 * Designs the ten biquad sections from the band settings and maps numeric parameter ids to them. A
 * band edit goes from setParameter through bandOf and setBand to setBQfilter, which stores the
 * settings in Params and writes coefficients to Coefs for the per-sample loop. setData must
 * precede init. The sample rate is passed in on each call and not stored, so a new rate takes
 * effect only when the bands are designed again.
 */
#include "Src/Audio/AudioChain/MultiEQ.h"

#include <cmath>
#include <limits>

#include "Src/Audio/AudioChain/EffectMath.h"

namespace BV::AudioChain {

namespace {
constexpr int GROUP = 0x060000;
constexpr float DEFAULT_FREQUENCIES[MultiEQ::BANDS] = {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
constexpr float DEFAULT_Q = 1.4142135f;
constexpr double TWO_PI = 6.283185307179586;

// Half away from zero. NaN has no integer and gives 0, as a script's NaN does; values past
// the int range saturate, so they stay unknown types.
int roundedType(float v) {
    if (std::isnan(v))
        return 0;
    const float rounded = std::round(v);
    // 2^31 is exact as a float but one too large for int, so this test includes equality. -2^31 is
    // a valid int, so the lower test does not. 2.5 rounds to 3.
    if (rounded >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (rounded < -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}
}  // namespace

void MultiEQ::setData(Params* params, Coefs* coefs, States* states) {
    params_ = params;
    coefs_ = coefs;
    states_ = states;
}

// With b0 = 1 and the rest zero, a section outputs its input. The values follow the field order of
// Section.
void MultiEQ::passThrough(int band) { coefs_->band[band] = Section{0.0f, 0.0f, 1.0f, 0.0f, 0.0f}; }

int MultiEQ::init(int sampleRate) {
    params_->active = 0;
    coefs_->active = 0;
    setPreAmp(0.0f);
    for (int b = 0; b < BANDS; ++b) {
        params_->bandActive[b] = 0;
        params_->bandType[b] = 1;
        params_->bandGain[b] = 0.0f;
        params_->bandQ[b] = DEFAULT_Q;
        params_->bandFrequency[b] = DEFAULT_FREQUENCIES[b];
        passThrough(b);
    }
    // Comes last because the design reads the gains stored by the loop. At 0 dB a peaking filter
    // has equal numerator and denominator, so its response is flat.
    setEQType(0, sampleRate);
    return 0;
}

void MultiEQ::setActive(int active) {
    params_->active = active;
    coefs_->active = active;
}

void MultiEQ::setPreAmp(float decibels) {
    params_->preAmp = EffectMath::clampLowFirst(decibels, -18.0f, 18.0f);
    coefs_->preAmpGain = EffectMath::decibelsToGainPrecise(params_->preAmp);
}

// Type 0 keeps only the gains: setBQfilter stores the fixed type, frequency and Q over each band's
// own, so a later type 1 starts from those. Types other than 0 and 1 are recorded in Params but
// return 1 without a redesign.
int MultiEQ::setEQType(int type, int sampleRate) {
    params_->eqType = static_cast<float>(type);
    if (type == 0) {
        for (int b = 0; b < BANDS; ++b)
            setBQfilter(b, 1, sampleRate, DEFAULT_FREQUENCIES[b], DEFAULT_Q, params_->bandGain[b]);
        return 0;
    }
    if (type == 1) {
        for (int b = 0; b < BANDS; ++b)
            setBQfilter(b, params_->bandType[b], sampleRate, params_->bandFrequency[b], params_->bandQ[b],
                        params_->bandGain[b]);
        return 0;
    }
    return 1;
}

// Switching off replaces only the coefficients. The settings stay in Params, and switching on
// designs the filter from them again.
void MultiEQ::setBandActive(int active, int band, int sampleRate) {
    params_->bandActive[band] = active;
    if (active)
        setBQfilter(band, params_->bandType[band], sampleRate, params_->bandFrequency[band], params_->bandQ[band],
                    params_->bandGain[band]);
    else
        passThrough(band);
}

// Stores the settings before checking them, so a type outside 0..4 can be read back although the
// call returns 1 and the previous coefficients stay. The types are 0 low-pass, 1 peaking, 2
// high-pass, 3 low shelf and 4 high shelf. Only peaking uses q, and the two pass filters ignore
// gain.
int MultiEQ::setBQfilter(int band, int type, int sampleRate, float frequency, float q, float gain) {
    params_->bandType[band] = type;
    params_->bandFrequency[band] = frequency;
    params_->bandQ[band] = q;
    params_->bandGain[band] = gain;
    if (type < 0 || type > 4)
        return 1;
    const float w = static_cast<float>(TWO_PI * frequency / sampleRate);
    const double s = std::sin(w);
    const double c = std::cos(w);
    // Divides by 40 and not 20 because the peak and shelf gains come out as a squared: 6 dB gives
    // a of about 1.41 and a gain of about 2.
    const double a = std::pow(10.0, gain / 40.0);
    const double sqrtA2 = 2.0 * std::sqrt(a);
    double b0, b1, b2, a0, a1, a2;
    switch (type) {
        case 0: {
            // Dividing by the square root of 2 equals sin(w) / (2Q) with Q = 0.7071, the maximally
            // flat pass filter.
            const double alpha = s / 1.4142135;
            b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
            a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
            break;
        }
        case 1: {
            // For 1000 Hz at a 48000 Hz rate and Q 1.4142, w is 0.1309 and alpha about 0.046. A
            // higher Q shrinks alpha and narrows the peak.
            const double alpha = s / (2.0 * q);
            b0 = 1 + alpha * a, b1 = -2 * c, b2 = 1 - alpha * a;
            a0 = 1 + alpha / a, a1 = -2 * c, a2 = 1 - alpha / a;
            break;
        }
        case 2: {
            const double alpha = s / 1.4142135;
            b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
            a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
            break;
        }
        case 3: {
            const double alpha = s / 1.4142135;
            b0 = a * ((a + 1) - (a - 1) * c + sqrtA2 * alpha);
            b1 = 2 * a * ((a - 1) - (a + 1) * c);
            b2 = a * ((a + 1) - (a - 1) * c - sqrtA2 * alpha);
            a0 = (a + 1) + (a - 1) * c + sqrtA2 * alpha;
            a1 = -2 * ((a - 1) + (a + 1) * c);
            a2 = (a + 1) + (a - 1) * c - sqrtA2 * alpha;
            break;
        }
        // Only type 4 gets here after the range check. Being the default, it also guarantees that
        // the six coefficients are assigned.
        default: {
            const double alpha = s / 1.4142135;
            b0 = a * ((a + 1) + (a - 1) * c + sqrtA2 * alpha);
            b1 = -2 * a * ((a - 1) + (a + 1) * c);
            b2 = a * ((a + 1) + (a - 1) * c - sqrtA2 * alpha);
            a0 = (a + 1) - (a - 1) * c + sqrtA2 * alpha;
            a1 = 2 * ((a - 1) - (a + 1) * c);
            a2 = (a + 1) - (a - 1) * c - sqrtA2 * alpha;
            break;
        }
    }
    coefs_->band[band] = Section{static_cast<float>(a1 / a0), static_cast<float>(a2 / a0), static_cast<float>(b0 / a0),
                                 static_cast<float>(b1 / a0), static_cast<float>(b2 / a0)};
    return 0;
}

int MultiEQ::setBand(int id, int band, int sampleRate, float value) {
    float frequency = params_->bandFrequency[band];
    float gain = params_->bandGain[band];
    float q = params_->bandQ[band];
    int type = params_->bandType[band];
    switch (id & 0x0F) {
        case 1: setBandActive(value != 0.0f, band, sampleRate); return 0;
        case 2: type = roundedType(value); break;
        // Keeps the frequency below half the sample rate, 21609 Hz at 44100. A NaN ends as 5 Hz,
        // since fmax returns its other operand.
        case 3: frequency = std::fmin(std::fmax(value, 5.0f), 0.49f * static_cast<float>(sampleRate)); break;
        case 4: gain = EffectMath::clampLowFirst(value, -18.0f, 18.0f); break;
        case 5: q = EffectMath::clampLowFirst(value, 0.5f, 10.0f); break;
        default: return 1;
    }
    return setBQfilter(band, type, sampleRate, frequency, q, gain);
}

int MultiEQ::getBand(int id, int band, float* out) const {
    switch (id & 0x0F) {
        case 1: *out = static_cast<float>(params_->bandActive[band]); return 0;
        case 2: *out = static_cast<float>(params_->bandType[band]); return 0;
        case 3: *out = params_->bandFrequency[band]; return 0;
        case 4: *out = params_->bandGain[band]; return 0;
        case 5: *out = params_->bandQ[band]; return 0;
        default: return 1;
    }
}

namespace {
// The band of a band id (0..9), or -1.
int bandOf(int id) {
    if ((id & ~0xFFFF) != GROUP)
        return -1;
    // Bits 4 to 7 hold the band number, counted from 1: 0x0600A3 gives 10 and so band 9, and its
    // last digit 3 selects the frequency.
    const int number = (id >> 4) & 0x0F;
    if (number < 1 || number > MultiEQ::BANDS || (id & 0xFF00) != 0)
        return -1;
    return number - 1;
}
}  // namespace

int MultiEQ::setParameter(int id, float value, int sampleRate) {
    switch (id) {
        case GROUP | 1: setActive(value != 0.0f); return 0;
        case GROUP | 2: setPreAmp(value); return 0;
        case GROUP | 3: setEQType(value != 0.0f, sampleRate); return 0;
        default: break;
    }
    // The group-wide ids above carry band number 0, which bandOf rejects, so they cannot collide
    // with band ids.
    const int band = bandOf(id);
    if (band < 0)
        return 1;
    return setBand(id, band, sampleRate, value);
}

int MultiEQ::getParameter(int id, float* out) const {
    switch (id) {
        case GROUP | 1: *out = static_cast<float>(params_->active); return 0;
        case GROUP | 2: *out = params_->preAmp; return 0;
        case GROUP | 3: *out = params_->eqType; return 0;
        default: break;
    }
    const int band = bandOf(id);
    if (band < 0)
        return 1;
    return getBand(id, band, out);
}

}  // namespace BV::AudioChain
