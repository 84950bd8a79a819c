#pragma once
// Turns one signal into two differently filtered channels for a wider image:
// a shared comb of taps 256 and 512 behind, plus and minus a difference of
// taps 128 and 384.

#include <cstdint>
#include <utility>

namespace BV::Audio {

class DecorrelationFilter {
public:
    static constexpr int RING = 1024;

    // (left, right)
    std::pair<float, float> process(float sample) {
        constexpr int MASK = RING - 1;
        const int n = write_;
        ring_[n] = sample;
        write_ = (n + 1) & MASK;
        const float common = C0 * ring_[(n - 256) & MASK] + C2 * (sample + ring_[(n - 512) & MASK]);
        const float diff = C1 * (ring_[(n - 128) & MASK] - ring_[(n - 384) & MASK]);
        return {common - diff, common + diff};
    }

private:
    static constexpr float C0 = 0.653079033f;
    static constexpr float C1 = 0.486831754f;
    static constexpr float C2 = 0.173460498f;

    float ring_[RING] = {};
    std::int32_t write_ = 0;
};

}  // namespace BV::Audio
