#pragma once
// The N-point forward transform of real samples (N even) through FFTW's
// real-to-complex plan: bins 0..N/2 as interleaved (re, im) floats,
// unnormalised. The plan comes from FFTW's estimate (the same plan, so the
// same bits, in every run).

namespace accel {

class RealFourier {
public:
    // N >= 2 and even. Aborts when FFTW cannot plan (out of memory).
    explicit RealFourier(int points);
    ~RealFourier();
    RealFourier(const RealFourier&) = delete;
    RealFourier& operator=(const RealFourier&) = delete;

    int points() const { return points_; }
    // bins[k] = sum over n of samples[n] e^(-2 pi i k n / N), k = 0..N/2;
    // the arrays must not overlap.
    void forward(const float* samples, float* bins);

private:
    struct Plan;

    int points_;
    Plan* plan_;
};

}  // namespace accel
