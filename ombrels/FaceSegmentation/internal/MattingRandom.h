#pragma once
// The minimal standard generator with our own unbiased draws, so that matting
// gives the same result with every standard library.

#include <cstdint>
#include <random>

namespace BV::Ombrels::FaceSegmentation::internal {

class MattingRandom {
public:
    MattingRandom() : engine_(1) {}

    // Uniform in [low, high]; takes no output when the range holds one value.
    int32_t uniformInt(int32_t low, int32_t high) {
        if (low >= high)
            return low;
        const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
        const uint64_t limit = OUTPUTS - OUTPUTS % span;
        uint64_t value = 0;
        do {
            value = engine_() - 1;
        } while (value >= limit);
        return static_cast<int32_t>(static_cast<int64_t>(low) + static_cast<int64_t>(value % span));
    }

    // Nominally in [-1, 1), in single precision.
    float uniformReal() {
        const float c = static_cast<float>(engine_() - 1) * 0x1p-31f;
        return 2.0f * c - 1.0f;
    }

private:
    // Outputs are 1 .. 2^31 - 2.
    static constexpr uint64_t OUTPUTS = 2147483646u;
    std::minstd_rand engine_;
};

}  // namespace BV::Ombrels::FaceSegmentation::internal
