#pragma once
// The short-time frame scheme of the spectral effects: samples collect in an
// input store; every hop samples a Hann-windowed frame goes out to be
// transformed and changed, and comes back to be overlap-added into the
// output store the next hop samples are read from. The signal is delayed by
// exactly N samples; with H = N/4 an unchanged frame reproduces the input.
// Fixed sizes for the largest frame, so a size change never moves anything.

#include <cstdint>

namespace BV::AudioChain::ShortTimeFrames {

constexpr int MAX_SIZE = 2048;

struct Geometry {
    std::int32_t size, half, hop, keep;  // N, N/2, H, N − H
    float gain, energy;                  // H/Σw², Σw²
    float window[MAX_SIZE];
};

struct Stores {
    float input[MAX_SIZE];
    float output[MAX_SIZE];
    float accumulator[2 * MAX_SIZE];
};

// How the window's cosine is taken: of the double angle, rounded once, or of
// the angle rounded to float (the channel vocoder's window).
enum class WindowCosine { Double, Float };

// N (a power of two up to MAX_SIZE), its Hann window and a hop within
// [1, N]: a hop of 0 would never move any output.
void setGeometry(Geometry& geometry, int size, int hop, WindowCosine cosine = WindowCosine::Double);
// A new hop for the same N.
void setHop(Geometry& geometry, int hop);
// Zeroes the accumulator (2·MAX_SIZE entries) past the frame, after a size change. The
// overlap-add's shift reads H entries past N; after a shrink they would still hold the larger
// frame's partial sums, brought back every hop for good (and a later growth would read the rest).
void clearPastFrame(const Geometry& geometry, float* accumulator);

// Takes one sample and gives the sample N samples older (0 before the first
// frame). True when a frame is due: analysis, the effect's work, synthesis.
inline bool push(const Geometry& g, Stores& stores, std::int32_t& position, float sample, float& out) {
    stores.input[position] = sample;
    out = position >= g.keep ? stores.output[position - g.keep] : 0.0f;
    ++position;
    if (position < g.size)
        return false;
    position = g.keep;
    return true;
}

void analysis(const Geometry& g, const Stores& stores, float* frame);
void synthesis(const Geometry& g, Stores& stores, const float* frame);

}  // namespace BV::AudioChain::ShortTimeFrames
