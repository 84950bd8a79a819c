/*
 * Windows frames on the way out and overlap-adds them on the way back, for effects that work on
 * spectra. setGeometry must come first, since the other functions rely on its size, window and
 * gain. For each frame, analysis runs before synthesis, because synthesis shifts the input store
 * on by one hop.
 */
#include "Src/Audio/AudioChain/ShortTimeFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BV::AudioChain::ShortTimeFrames {

void setHop(Geometry& g, int hop) {
    g.hop = hop < 1 ? 1 : (hop > g.size ? g.size : hop);
    g.keep = g.size - g.hop;
    // Overlapping squared windows add up to energy / hop on average, and the gain cancels that.
    // With N = 1024 and H = 256 the energy is about 384, so the gain is about 0.667.
    g.gain = static_cast<float>(g.hop) / g.energy;
}

void setGeometry(Geometry& g, int size, int hop, WindowCosine cosine) {
    g.size = size;
    g.half = size / 2;
    float energy = 0.0f;
    for (int i = 0; i < size; ++i) {
        // Dividing by size, not size - 1, makes the window periodic, so its overlapped copies add
        // up evenly.
        const double angle = 2.0 * 3.141592653589793 * i / size;
        g.window[i] = cosine == WindowCosine::Float ? 0.5f - 0.5f * std::cos(static_cast<float>(angle))
                                                    : static_cast<float>(0.5 - 0.5 * std::cos(angle));
        energy += g.window[i] * g.window[i];
    }
    g.energy = energy;
    // Last, because setHop reads both size and energy.
    setHop(g, hop);
}

void clearPastFrame(const Geometry& g, float* accumulator) {
    std::fill(accumulator + g.size, accumulator + 2 * MAX_SIZE, 0.0f);
}

void analysis(const Geometry& g, const Stores& stores, float* frame) {
    for (int i = 0; i < g.size; ++i)
        frame[i] = stores.input[i] * g.window[i];
}

void synthesis(const Geometry& g, Stores& stores, const float* frame) {
    const int n = g.size;
    const int h = g.hop;
    for (int i = 0; i < n; ++i)
        stores.accumulator[i] += g.gain * frame[i] * g.window[i];
    // The first h sums are complete: later frames start after them.
    std::memcpy(stores.output, stores.accumulator, sizeof(float) * static_cast<std::size_t>(h));
    // Brings in h entries from past the frame, which must be zero. The regions overlap, hence
    // memmove.
    std::memmove(stores.accumulator, stores.accumulator + h, sizeof(float) * static_cast<std::size_t>(n));
    // Leaves the newest n - h samples in front; push continues writing right behind them.
    std::memmove(stores.input, stores.input + h, sizeof(float) * static_cast<std::size_t>(n - h));
}

}  // namespace BV::AudioChain::ShortTimeFrames
