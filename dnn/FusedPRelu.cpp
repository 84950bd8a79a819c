/*
 * Runs the PReLU loops, either in place over finished rows or merged with the bias addition or
 * two-input sum that feeds them, so a value is loaded and stored once. The functions view the data
 * as rows of interleaved channels. Lengths are not checked here, so slopes and bias must match
 * what perChannel and channels promise.
 */
#include "dnn/FusedPRelu.h"

namespace dnn {

void applyPRelu(float* data, std::int64_t pixels, std::int64_t channels, const float* slopes, bool perChannel) {
    if (!perChannel) {
        const float slope = slopes[0];
        // With one slope the row boundaries do not matter, so 3 pixels of 4 channels run as a
        // single loop over 12 values.
        const std::int64_t n = pixels * channels;
        for (std::int64_t i = 0; i < n; ++i)
            data[i] = preluOf(data[i], slope);
        return;
    }
    for (std::int64_t p = 0; p < pixels; ++p) {
        float* __restrict row = data + p * channels;
        for (std::int64_t c = 0; c < channels; ++c)
            row[c] = preluOf(row[c], slopes[c]);
    }
}

void addBiasApplyPRelu(float* rows, std::int64_t rowCount, std::int64_t channels, const float* bias,
                       const float* slopes, bool perChannel) {
    if (!bias) {
        applyPRelu(rows, rowCount, channels, slopes, perChannel);
        return;
    }
    for (std::int64_t r = 0; r < rowCount; ++r) {
        float* __restrict row = rows + r * channels;
        if (perChannel)
            for (std::int64_t c = 0; c < channels; ++c)
                row[c] = preluOf(row[c] + bias[c], slopes[c]);
        else
            for (std::int64_t c = 0; c < channels; ++c)
                row[c] = preluOf(row[c] + bias[c], slopes[0]);
    }
}

void sumApplyPRelu(const float* a, const float* b, float* out, std::int64_t pixels, std::int64_t channels,
                   const float* slopes, bool perChannel) {
    if (!perChannel) {
        const float slope = slopes[0];
        const std::int64_t n = pixels * channels;
        for (std::int64_t i = 0; i < n; ++i)
            out[i] = preluOf(a[i] + b[i], slope);
        return;
    }
    for (std::int64_t p = 0; p < pixels; ++p) {
        const float* x = a + p * channels;
        const float* y = b + p * channels;
        // __restrict promises that z overlaps neither x nor y, so in this branch the output must
        // be a block separate from both inputs.
        float* __restrict z = out + p * channels;
        for (std::int64_t c = 0; c < channels; ++c)
            z[c] = preluOf(x[c] + y[c], slopes[c]);
    }
}

}  // namespace dnn
