#pragma once
// N-point real transforms (N a power of two) through one N/2-point complex
// transform plus a split step. The forward transform is unnormalised and
// fills all N bins (Hermitian); the inverse reads bins 0..N/2, uses them as
// scratch and divides by N overall. Only resize allocates.

#include <vector>

struct kiss_fft_state;

namespace BV::AudioChain {

struct Complex_t {
    float re;
    float im;
};

class RealFFT {
public:
    RealFFT() = default;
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
    const kiss_fft_state* plan() const { return forwardPlan_; }

private:
    void destroyPlans();

    int half_ = 0;
    int quarter_ = 0;
    std::vector<Complex_t> twiddles_;
    kiss_fft_state* forwardPlan_ = nullptr;
    kiss_fft_state* inversePlan_ = nullptr;
    std::vector<Complex_t> work_;
};

}  // namespace BV::AudioChain
