#pragma once

#include <array>
#include <cstdint>

namespace BV {

// Converts a float stream between two integer rates by their reduced ratio:
// every n input samples become m outputs, cubic interpolations of the input
// around their positions. No anti-alias filter. A block is converted only
// once the samples the interpolation reads after it have arrived.
class SampleRateConvertor {
public:
    static constexpr int STORE_SAMPLES = 16384;
    static constexpr int BLOCK_SAMPLES = 1024;

    // Returns 0; throws BV::Exception for rates whose reduced blocks do not
    // fit the work blocks (n > 1020 or m > 1024, coprime rates for example)
    // or whose one block would not fit the output capacity.
    int init(int inputRate, int outputRate, int capacity);
    // Writes the converted samples to output (room for the capacity) and their
    // count to outputCount. Longer inputs than the store are taken in slices.
    // Throws BV::Exception "[Core][SampleRateConvertor] output buffer is too
    // small." before writing anything; the call's input is then dropped.
    void process(const float* input, float* output, int inputCount, int* outputCount);

    // The longest input whose output always fits the capacity.
    int maxInputPerCall() const;
    int inputPerBlock() const { return n_; }
    int outputPerBlock() const { return m_; }

private:
    long long blocksFor(long long total) const { return total >= need_ ? (total - need_) / n_ + 1 : 0; }
    void convertBlock(const float* block, float* output) const;

    std::array<float, 2 * STORE_SAMPLES> store_{};
    int leftover_ = 0;
    int mode_ = 0;
    int m_ = 0;
    int n_ = 0;
    // Samples from a block's start needed to convert it: its own and those its interpolation reads.
    int need_ = 0;
    int capacity_ = 0;
};

}  // namespace BV
