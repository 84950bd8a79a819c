#pragma once
// The place in the chain of an effect that is not built yet: it passes every
// sample unchanged and owns no parameter (setParameter and getParameter
// report 1 for every id).

namespace BV::AudioChain {

class PassThroughEffect {
public:
    struct Params {};
    struct Coefs {};
    struct States {};

    void setData(Params*, Coefs*, States*) {}
    int init(int) { return 0; }
    void setActive(int) {}
    int setParameter(int, float, int) { return 1; }
    int getParameter(int, float*) const { return 1; }
    void process(const float* in, float* out) { *out = *in; }
    // The channel vocoder's form: modulator, carrier, output.
    void process(const float* modulator, const float*, float* out) { *out = *modulator; }
};

}  // namespace BV::AudioChain
