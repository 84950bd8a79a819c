#pragma once
// M-point complex discrete Fourier transforms of interleaved (re, im) floats,
// unnormalised both ways, through FFTW. Plans come from FFTW's estimate (made
// in microseconds, the same plan in every run, so the same bits).

namespace accel {

class ComplexFourier {
public:
    // M >= 1. Aborts when FFTW cannot plan (out of memory).
    explicit ComplexFourier(int points);
    ~ComplexFourier();
    ComplexFourier(const ComplexFourier&) = delete;
    ComplexFourier& operator=(const ComplexFourier&) = delete;

    int points() const { return points_; }
    // out[k] = sum over n of in[n] e^(-2 pi i k n / M); in and out may be the same array.
    void forward(const float* in, float* out);
    // out[n] = sum over k of in[k] e^(+2 pi i k n / M); in and out may be the same array.
    void backward(const float* in, float* out);

private:
    struct Plans;
    void run(void* plan, void* inPlacePlan, const float* in, float* out);

    int points_;
    Plans* plans_;
};

}  // namespace accel
