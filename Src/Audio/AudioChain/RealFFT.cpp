#include "Src/Audio/AudioChain/RealFFT.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/accel/ComplexFourier.h"
#include "platform/accel/RealFourier.h"

namespace BV::AudioChain {

static_assert(sizeof(Complex_t) == 2 * sizeof(float), "spectra are handed to the complex transform as they are");

namespace {
float* asFloats(Complex_t* values) { return reinterpret_cast<float*>(values); }
const float* asFloats(const Complex_t* values) { return reinterpret_cast<const float*>(values); }
}  // namespace

RealFFT::RealFFT() = default;
RealFFT::~RealFFT() = default;

void RealFFT::resize(int halfSize) {
    if (halfSize < 1)
        halfSize = 1;
    const int a = static_cast<int>(std::log(static_cast<double>(halfSize)) / std::log(2.0) - 0.5);
    int half = 1 << (a + 1);
    while (half < halfSize)
        half *= 2;
    if (half == half_)
        return;
    half_ = half;
    quarter_ = half / 2;
    // The inverse's twiddles carry its 1/M: a power of two, so scaling there
    // gives the same bits as dividing the output.
    twiddles_.resize(static_cast<std::size_t>(half));
    const double inverseScale = 1.0 / half;
    for (int k = 0; k < half; ++k) {
        const double angle = 3.141592653589793 * k / half;
        twiddles_[static_cast<std::size_t>(k)] = {static_cast<float>(0.5 * std::cos(angle) * inverseScale),
                                                  static_cast<float>(-0.5 * std::sin(angle) * inverseScale)};
    }
    // Made before the old ones go, so new plans never take their addresses.
    auto real = std::make_unique<accel::RealFourier>(2 * half);
    auto transform = std::make_unique<accel::ComplexFourier>(half);
    real_ = std::move(real);
    transform_ = std::move(transform);
}

void RealFFT::forward(const float* frame, Complex_t* x) {
    const int m = half_;
    real_->forward(frame, asFloats(x));
    x[0].im = 0.0f;
    x[m].im = 0.0f;
    // Bins above N/2 are the conjugates of those below.
    int i = 1;
#if defined(__SSE2__)
    const __m128 imaginarySigns = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    for (; i + 2 <= m; i += 2) {
        const __m128 pair = _mm_xor_ps(_mm_loadu_ps(&x[i].re), imaginarySigns);
        _mm_storeu_ps(&x[2 * m - i - 1].re, _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(1, 0, 3, 2)));
    }
#endif
    for (; i < m; ++i)
        x[2 * m - i] = {x[i].re, -x[i].im};
}

namespace {

// One pair of the inverse's split step: bins k and M - k from a, b and twiddle w.
inline void splitPair(Complex_t& a, Complex_t& b, Complex_t w, float half) {
    const float l = (a.re + b.re) * half;
    const float g = (a.im - b.im) * half;
    const float s = a.im + b.im;
    const float d = b.re - a.re;
    const float h = s * w.re + d * w.im;
    const float c = d * w.re - s * w.im;
    a = {l - h, g - c};
    b = {h + l, -g - c};
}

}  // namespace

void RealFFT::inverse(Complex_t* x, float* frame) {
    const int m = half_;
    const int quarter = quarter_;
    const float half = 0.5f / static_cast<float>(m);
    const Complex_t* w = twiddles_.data();
    splitPair(x[0], x[m], w[0], half);
    int k = 1;
#if defined(__SSE2__)
    // Four pairs a step, the same operations in the same order as splitPair:
    // bins k..k+3 and M-k-3..M-k never meet while k + 4 <= M/4.
    const __m128 halves = _mm_set1_ps(half);
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN));
    for (; k + 4 <= quarter; k += 4) {
        float* low = &x[k].re;
        float* high = &x[m - k - 3].re;
        const __m128 a0 = _mm_loadu_ps(low), a1 = _mm_loadu_ps(low + 4);
        const __m128 b0 = _mm_loadu_ps(high), b1 = _mm_loadu_ps(high + 4);
        const __m128 w0 = _mm_loadu_ps(&w[k].re), w1 = _mm_loadu_ps(&w[k + 2].re);
        const __m128 are = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 aim = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 bre = _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(0, 2, 0, 2));
        const __m128 bim = _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(1, 3, 1, 3));
        const __m128 wre = _mm_shuffle_ps(w0, w1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 wim = _mm_shuffle_ps(w0, w1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 l = _mm_mul_ps(_mm_add_ps(are, bre), halves);
        const __m128 g = _mm_mul_ps(_mm_sub_ps(aim, bim), halves);
        const __m128 s = _mm_add_ps(aim, bim);
        const __m128 d = _mm_sub_ps(bre, are);
        const __m128 h = _mm_add_ps(_mm_mul_ps(s, wre), _mm_mul_ps(d, wim));
        const __m128 c = _mm_sub_ps(_mm_mul_ps(d, wre), _mm_mul_ps(s, wim));
        const __m128 lowRe = _mm_sub_ps(l, h), lowIm = _mm_sub_ps(g, c);
        const __m128 highRe = _mm_add_ps(h, l), highIm = _mm_sub_ps(_mm_xor_ps(g, sign), c);
        _mm_storeu_ps(low, _mm_unpacklo_ps(lowRe, lowIm));
        _mm_storeu_ps(low + 4, _mm_unpackhi_ps(lowRe, lowIm));
        const __m128 near = _mm_unpacklo_ps(highRe, highIm), far = _mm_unpackhi_ps(highRe, highIm);
        _mm_storeu_ps(high + 4, _mm_shuffle_ps(near, near, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps(high, _mm_shuffle_ps(far, far, _MM_SHUFFLE(1, 0, 3, 2)));
    }
#endif
    for (; k < quarter; ++k)
        splitPair(x[k], x[m - k], w[k], half);
    // The middle bin pairs with itself: conjugated and given its 1/M alone.
    const float scale = 2.0f * half;
    x[quarter] = {x[quarter].re * scale, -x[quarter].im * scale};
    transform_->backward(asFloats(x), frame);
}

}  // namespace BV::AudioChain

namespace BV::AudioChain {

void RealFFT::complexInverse(const Complex_t* in, Complex_t* out) { transform_->backward(asFloats(in), asFloats(out)); }

}  // namespace BV::AudioChain
