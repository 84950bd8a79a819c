/*
 * Plain loops recompute what the optimised nodes should produce, accumulating in double so that
 * their own rounding stays well below the tests' tolerances. Inputs are indexed in NHWC order, and
 * nhwcToNchw reorders values when a node is tested in the planar layout.
 */
#pragma once
// Double-precision reference kernels for the node tests.

#include <cmath>
#include <cstdint>
#include <vector>

namespace dnn::testing {

struct ConvShape {
    int n, h, w, c;            // NHWC input
    int outC, kh, kw, stride;  //
    int dilation;              //
    // Only the leading pads are stored. Padding at the bottom and right follows from outH and
    // outW, which the caller works out.
    int padTop, padLeft;       // zero padding
    int outH, outW;
};

// weights in (outC, c, kh, kw) order, as blobs hold them.
inline std::vector<double> convNHWC(const std::vector<float>& in, const std::vector<float>& weights,
                                    const std::vector<float>& bias, const ConvShape& s) {
    std::vector<double> out(static_cast<std::size_t>(s.n * s.outH * s.outW * s.outC));
    for (int n = 0; n < s.n; ++n)
        for (int oy = 0; oy < s.outH; ++oy)
            for (int ox = 0; ox < s.outW; ++ox)
                for (int o = 0; o < s.outC; ++o) {
                    double sum = bias.empty() ? 0.0 : bias[static_cast<std::size_t>(o)];
                    for (int ky = 0; ky < s.kh; ++ky)
                        for (int kx = 0; kx < s.kw; ++kx) {
                            // With stride 2, dilation 1 and top pad 1, output row 1 and kernel row
                            // 2 read input row 2 + 2 - 1 = 3, while output row 0 and kernel row 0
                            // land on -1 and are skipped. Skipping equals adding zeros.
                            const int y = oy * s.stride + ky * s.dilation - s.padTop;
                            const int x = ox * s.stride + kx * s.dilation - s.padLeft;
                            if (y < 0 || y >= s.h || x < 0 || x >= s.w)
                                continue;
                            for (int c = 0; c < s.c; ++c)
                                sum += double(in[static_cast<std::size_t>(((n * s.h + y) * s.w + x) * s.c + c)]) *
                                       weights[static_cast<std::size_t>(((o * s.c + c) * s.kh + ky) * s.kw + kx)];
                        }
                    out[static_cast<std::size_t>(((n * s.outH + oy) * s.outW + ox) * s.outC + o)] = sum;
                }
    return out;
}

// Expects exactly n x h x w x c values. Two pixels of two channels, a0 a1 b0 b1, become a0 b0 a1
// b1.
inline std::vector<float> nhwcToNchw(const std::vector<float>& v, int n, int h, int w, int c) {
    std::vector<float> out(v.size());
    for (int b = 0; b < n; ++b)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < c; ++k)
                    out[static_cast<std::size_t>(((b * c + k) * h + y) * w + x)] =
                        v[static_cast<std::size_t>(((b * h + y) * w + x) * c + k)];
    return out;
}

// The tolerance is relative above magnitude 1 and absolute below it: 1000 may be off by 0.01, and
// 0.001 by 0.00001. A NaN on either side is never close.
inline bool closeRelative(double expected, double actual, double tolerance = 1e-5) {
    return std::fabs(expected - actual) <= tolerance * std::fmax(1.0, std::fabs(expected));
}

}  // namespace dnn::testing
