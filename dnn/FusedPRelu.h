#pragma once
// The parametric ReLU's arithmetic, and its folding into the node that produces its
// input: a convolution or a two-input sum applies it while the output block is still in
// cache, and the PReLU node then hands that output on instead of another pass over it.

#include <cstdint>
#include <vector>

namespace dnn {

// x for x > 0, slope x otherwise, a NaN staying a NaN (no branch on isnan: both selects
// carry a NaN through, so the loops vectorise).
inline float preluOf(float x, float slope) {
    const float positive = x < 0.0f ? 0.0f : x;
    const float negative = x > 0.0f ? 0.0f : x;
    return positive + slope * negative;
}

// In place over `pixels` rows of `channels` values, slope `slopes[c]` for channel c, or
// `slopes[0]` for all when `perChannel` is false.
void applyPRelu(float* data, std::int64_t pixels, std::int64_t channels, const float* slopes, bool perChannel);
// rows[r][c] = prelu(rows[r][c] + bias[c]) over `rows` rows of `channels` values; no bias
// when `bias` is null.
void addBiasApplyPRelu(float* rows, std::int64_t rowCount, std::int64_t channels, const float* bias,
                       const float* slopes, bool perChannel);
// out = prelu(a + b) elementwise over `pixels` rows of `channels` values.
void sumApplyPRelu(const float* a, const float* b, float* out, std::int64_t pixels, std::int64_t channels,
                   const float* slopes, bool perChannel);

// The PReLU a producer applies for its one reader. `enabled` is cleared for a run that
// also asks for the producer's own output; `applied` tells the PReLU node whether the
// producer's last run did apply it (a quantised or NCHW run does not).
struct FusedPRelu {
    std::vector<float> slopes;  // one per channel, or a single one for all
    bool enabled = true;
    bool applied = false;

    bool fits(std::int64_t channels) const {
        return slopes.size() == 1 || static_cast<std::int64_t>(slopes.size()) == channels;
    }
    bool perChannel() const { return slopes.size() != 1; }
};

}  // namespace dnn
