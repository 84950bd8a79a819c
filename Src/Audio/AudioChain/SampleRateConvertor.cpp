/*
 * Resamples a stream block by block: init reduces the two rates to n inputs for m outputs, and
 * process appends input to a store, converts each block whose look-ahead has arrived and moves the
 * unused tail to the front. That tail carries the stream from one call to the next, so calls must
 * follow stream order. Callers size their input with maxInputPerCall to stay within the output
 * capacity.
 */
#include "Src/Audio/AudioChain/SampleRateConvertor.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ThrowException.h"

namespace BV {
namespace {
namespace ConvertorLimits {
constexpr int MAX_INPUT_BLOCK = 1020;
constexpr int MAX_OUTPUT_BLOCK = 1024;
// The interpolation reads four samples after its position.
constexpr int TAPS_AFTER = 4;
}  // namespace ConvertorLimits

// Input index below output j. The float arithmetic matches convertBlock's, so need_ is computed
// from the index that is really read there.
int positionOf(int j, int n, int m) { return static_cast<int>(static_cast<float>(j * n) / static_cast<float>(m)); }

}  // namespace

int SampleRateConvertor::init(int inputRate, int outputRate, int capacity) {
    using namespace ConvertorLimits;
    mode_ = 0;
    store_.fill(0.0f);
    leftover_ = 0;
    // Zeroed before the checks that throw: after a failed init, process yields 0 samples and
    // maxInputPerCall returns 0.
    m_ = n_ = need_ = 0;
    capacity_ = capacity;
    if (inputRate <= 0 || outputRate <= 0)
        throw Exception("[Core][SampleRateConvertor] unsupported rates " + std::to_string(inputRate) + " -> " +
                        std::to_string(outputRate) + ".");
    const auto divisor = std::gcd(static_cast<unsigned>(inputRate), static_cast<unsigned>(outputRate));
    const int m = outputRate / static_cast<int>(divisor);
    const int n = inputRate / static_cast<int>(divisor);
    if (n > MAX_INPUT_BLOCK || m > MAX_OUTPUT_BLOCK || m > capacity)
        throw Exception("[Core][SampleRateConvertor] rates " + std::to_string(inputRate) + " -> " +
                        std::to_string(outputRate) + " make blocks of " + std::to_string(n) + " -> " +
                        std::to_string(m) + " samples, beyond " + std::to_string(MAX_INPUT_BLOCK) + " -> " +
                        std::to_string(std::min(MAX_OUTPUT_BLOCK, capacity)) + ".");
    m_ = m;
    n_ = n;
    // The last output reads up to its position + 4, hence + 1 for a count. For 44100 to 48000, n =
    // 147 and m = 160: position 146, so need_ = max(147, 151) = 151.
    need_ = std::max(n, positionOf(m - 1, n, m) + TAPS_AFTER + 1);
    return 0;
}

int SampleRateConvertor::maxInputPerCall() const {
    // Guards the division below when no ratio is set.
    if (m_ == 0)
        return 0;
    // blocks <= (leftover + L) / n + 1 and leftover < n + need.
    const long long bound = (static_cast<long long>(capacity_ / m_) - 2) * n_ - need_;
    // A capacity too small for the bound gives 0, not a negative length. For 44100 to 8000 and a
    // capacity of 65536, (819 - 2) * 441 - 441 = 359856 is cut to 16384.
    return static_cast<int>(std::clamp(bound, 0LL, static_cast<long long>(STORE_SAMPLES)));
}

void SampleRateConvertor::convertBlock(const float* w, float* output) const {
    for (int j = 0; j < m_; ++j) {
        // j * n_ stays below 1024 * 1020, which a float holds exactly.
        const float p = static_cast<float>(j * n_) / static_cast<float>(m_);
        const int k = static_cast<int>(p);
        // t runs backwards: a fraction of 0 gives t = 1 and the output w[k + 2], and a fraction
        // near 1 approaches w[k + 3].
        const float t = 1.0f - (p - std::floor(p));
        const float p1 = w[k + 1];
        const float p2 = w[k + 2];
        const float p3 = w[k + 3];
        const float p4 = w[k + 4];
        const float o = 0.5f * (p2 - p3) + (p4 - p1) * 0.16666667f;
        const float q = 0.5f * (p4 - p2) - o;
        const float r = p4 - p3 - o - q;
        output[j] = p3 + t * (t * (r - o * t) - q);
    }
}

void SampleRateConvertor::process(const float* input, float* output, int inputCount, int* outputCount) {
    *outputCount = 0;
    if (n_ == 0 || inputCount <= 0)
        return;
    const long long total = static_cast<long long>(leftover_) + inputCount;
    const long long blocks = blocksFor(total);
    // Checked for the whole call before the store or the output changes.
    if (blocks * m_ > capacity_) {
        // The stream goes on after the dropped call: keep its tail as leftover.
        const long long consumed = blocks * n_;
        const int keep = static_cast<int>(total - consumed);
        // When the input is shorter than the tail to keep, the rest comes from the end of the old
        // leftover, placed first to preserve the order.
        const int fromInput = std::min(keep, inputCount);
        std::copy(store_.begin() + (leftover_ - (keep - fromInput)), store_.begin() + leftover_, store_.begin());
        std::copy(input + (inputCount - fromInput), input + inputCount, store_.begin() + (keep - fromInput));
        leftover_ = keep;
        throwExceptionFromCString("[Core][SampleRateConvertor] output buffer is too small.");
    }
    int produced = 0;
    int offset = 0;
    while (offset < inputCount) {
        // The leftover is always shorter than need_, which is at most 1024, so a slice is never
        // empty and the loop advances.
        const int slice = std::min(inputCount - offset, STORE_SAMPLES - leftover_);
        std::copy(input + offset, input + offset + slice, store_.begin() + leftover_);
        offset += slice;
        const int total = leftover_ + slice;
        const int count = static_cast<int>(blocksFor(total));
        for (int i = 0; i < count; ++i)
            convertBlock(store_.data() + i * n_, output + produced + i * m_);
        produced += count * m_;
        const int consumed = count * n_;
        std::copy(store_.begin() + consumed, store_.begin() + total, store_.begin());
        leftover_ = total - consumed;
    }
    *outputCount = produced;
}

}  // namespace BV
