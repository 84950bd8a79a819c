#pragma once
// N-point real transforms (N a power of two): forward through FFTW's real
// transform, inverse through one N/2-point complex transform after a split
// step. The forward transform is unnormalised and fills all N bins
// (Hermitian); the inverse reads bins 0..N/2, uses them as scratch and
// divides by N overall. Only resize allocates.

#include <memory>
#include <vector>

namespace accel {
class ComplexFourier;
class RealFourier;
}  // namespace accel

namespace BV::AudioChain {

struct Complex_t {
    float re;
    float im;
};

class RealFFT {
public:
    RealFFT();
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    // N = 2·M with M the smallest power of two not below halfSize (at least 2).
    // The same M again changes nothing and keeps the plans.
    void resize(int halfSize);
    void forward(const float* frame, Complex_t* spectrum);
    void inverse(Complex_t* spectrum, float* frame);
    // The plain N/2-point complex inverse transform, unscaled.
    void complexInverse(const Complex_t* in, Complex_t* out);

    int halfSize() const { return half_; }
    int size() const { return 2 * half_; }
    // Changes whenever resize builds new plans.
    const void* plan() const { return transform_.get(); }

private:
    int half_ = 0;
    int quarter_ = 0;
    std::vector<Complex_t> twiddles_;
    std::unique_ptr<accel::RealFourier> real_;
    std::unique_ptr<accel::ComplexFourier> transform_;
};

}  // namespace BV::AudioChain
