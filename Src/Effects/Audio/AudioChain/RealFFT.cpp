/*
 * Turns 2·M real samples into M complex values, lets kissfft transform those, and separates the
 * result into real-signal bins; the inverse runs the same steps backwards. resize builds the
 * twiddle table, the work buffer and both plans and has to run first, since the plans are null
 * until then. forward and inverse share work_, so one object serves one such call at a time.
 */
#include "Src/Effects/Audio/AudioChain/RealFFT.h"

#include <kissfft/kiss_fft.h>

#include <cmath>
#include <cstdlib>

namespace BV::AudioChain {

static_assert(sizeof(Complex_t) == sizeof(kiss_fft_cpx), "spectra are handed to the complex transform as they are");

namespace {
kiss_fft_cpx* asKiss(Complex_t* values) { return reinterpret_cast<kiss_fft_cpx*>(values); }
const kiss_fft_cpx* asKiss(const Complex_t* values) { return reinterpret_cast<const kiss_fft_cpx*>(values); }
}  // namespace

RealFFT::~RealFFT() { destroyPlans(); }

void RealFFT::destroyPlans() {
    kiss_fft_free(forwardPlan_);
    kiss_fft_free(inversePlan_);
    forwardPlan_ = inversePlan_ = nullptr;
}

void RealFFT::resize(int halfSize) {
    if (halfSize < 1)
        halfSize = 1;
    // Taking off 0.5 keeps rounding in the logarithms from missizing an exact power: 1024 gives
    // 9.5, a is 9 and half is 1024. Other sizes can come out low: 5 gives 1.82, so half starts at
    // 4 and the loop doubles it to 8. A size of 1 gives 2, which keeps quarter_ at 1 or more.
    const int a = static_cast<int>(std::log(static_cast<double>(halfSize)) / std::log(2.0) - 0.5);
    int half = 1 << (a + 1);
    while (half < halfSize)
        half *= 2;
    if (half == half_)
        return;
    half_ = half;
    quarter_ = half / 2;
    twiddles_.resize(static_cast<std::size_t>(half));
    work_.resize(static_cast<std::size_t>(half));
    for (int k = 0; k < half; ++k) {
        // The split step's factor 0.5 is folded into the table, so forward and inverse do not
        // halve s and d themselves.
        const double angle = 3.141592653589793 * k / half;
        twiddles_[static_cast<std::size_t>(k)] = {static_cast<float>(0.5 * std::cos(angle)),
                                                  static_cast<float>(-0.5 * std::sin(angle))};
    }
    destroyPlans();
    forwardPlan_ = kiss_fft_alloc(half, 0, nullptr, nullptr);
    inversePlan_ = kiss_fft_alloc(half, 1, nullptr, nullptr);
    if (!forwardPlan_ || !inversePlan_)
        std::abort();  // out of memory for a few kilobytes
}

void RealFFT::forward(const float* frame, Complex_t* x) {
    const int m = half_;
    for (int n = 0; n < m; ++n)
        work_[static_cast<std::size_t>(n)] = {frame[2 * n], frame[2 * n + 1]};
    kiss_fft(forwardPlan_, asKiss(work_.data()), asKiss(x));
    // Samples 1, 2, 3, 4 pack to 1+2i and 3+4i and transform to 4+6i and -2-2i. Bin 0 is then 4+6
    // = 10, bin M is 4-6 = -2, and the middle bin becomes -2+2i by the sign flip after the loop.
    // The array needs room for 2·M values.
    const Complex_t z0 = x[0];
    x[m] = {z0.re - z0.im, 0.0f};
    x[0] = {z0.re + z0.im, 0.0f};
    for (int k = 1; k < quarter_; ++k) {
        const Complex_t a = x[k];
        const Complex_t c = x[m - k];
        const Complex_t w = twiddles_[static_cast<std::size_t>(k)];
        const float l = (a.re + c.re) * 0.5f;
        const float g = (a.im - c.im) * 0.5f;
        const float s = a.im + c.im;
        const float d = c.re - a.re;
        const float h = d * w.re + s * w.im;
        const float b = s * w.re - d * w.im;
        x[k] = {l + b, g + h};
        x[m - k] = {l - b, h - g};
    }
    x[quarter_].im = -x[quarter_].im;
    for (int i = 1; i < m; ++i)
        x[2 * m - i] = {x[i].re, -x[i].im};
}

void RealFFT::inverse(Complex_t* x, float* frame) {
    const int m = half_;
    // Unlike in forward, k starts at 0: bins 0 and M are folded back into one packed value, so 10
    // and -2 give 4+6i again.
    for (int k = 0; k < quarter_; ++k) {
        const Complex_t a = x[k];
        const Complex_t b = x[m - k];
        const Complex_t w = twiddles_[static_cast<std::size_t>(k)];
        const float l = (a.re + b.re) * 0.5f;
        const float g = (a.im - b.im) * 0.5f;
        const float s = a.im + b.im;
        const float d = b.re - a.re;
        const float h = s * w.re + d * w.im;
        const float c = d * w.re - s * w.im;
        x[k] = {l - h, g - c};
        x[m - k] = {h + l, -g - c};
    }
    x[quarter_].im = -x[quarter_].im;
    kiss_fft(inversePlan_, asKiss(x), asKiss(work_.data()));
    // The complex transform leaves its inverse unscaled: divide by M here.
    const float scale = 1.0f / static_cast<float>(m);
    for (int n = 0; n < m; ++n) {
        frame[2 * n] = work_[static_cast<std::size_t>(n)].re * scale;
        frame[2 * n + 1] = work_[static_cast<std::size_t>(n)].im * scale;
    }
}

}  // namespace BV::AudioChain

namespace BV::AudioChain {

// kissfft allocates a temporary buffer when input and output are the same array; separate arrays
// avoid that.
void RealFFT::complexInverse(const Complex_t* in, Complex_t* out) { kiss_fft(inversePlan_, asKiss(in), asKiss(out)); }

}  // namespace BV::AudioChain
