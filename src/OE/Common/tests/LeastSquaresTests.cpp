/*
 * Compares the float accumulators for JᵀJ and JᵀR with plain double-precision sums over the same
 * random data. Packets lays out the input the way the accumulators read it, four pixels side by
 * side for each parameter. Outputs start from a known value, so the tests see that results are
 * added to what was there and that entries outside the expected block stay untouched.
 */
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <cstdlib>
#include <random>
#include <vector>

#include "src/OE/Common/LeastSquares.h"

namespace {

// Jacobian groups of n parameters (lane = pixel), step floats apart, from a seeded generator.
struct Packets {
    // Fixed seeds make the data repeatable. The step counts floats between group starts and must
    // be at least 4 * n, or groups would overlap.
    Packets(int n, int groups, int step, unsigned seed) : n(n), groups(groups), step(step) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        storage.assign(static_cast<std::size_t>(groups) * step + 4, 0.0f);
        for (float& v : storage)
            v = value(random);
        residuals.resize(static_cast<std::size_t>(groups) * 4);
        for (float& v : residuals)
            v = value(random);
    }
    const float* data() const { return storage.data(); }
    // With step 12, group 1, parameter 1 and lane 2 this reads element 12 + 4 + 2 = 18.
    double j(int group, int k, int lane) const { return storage[group * step + 4 * k + lane]; }

    int n, groups, step;
    // Eigen's allocator aligns the start of both buffers, which go straight to the accumulators;
    // the hand-made group further down uses alignas(16) for the same purpose.
    std::vector<float, Eigen::aligned_allocator<float>> storage;
    std::vector<float, Eigen::aligned_allocator<float>> residuals;
};

// The double-precision direct sum of J_k J_l over all pixels.
double direct(const Packets& p, int k, int l, int offset = 0) {
    double sum = 0;
    for (int g = 0; g < p.groups; ++g)
        for (int lane = 0; lane < 4; ++lane)
            sum += p.j(g, k, lane) * p.storage[g * p.step + offset + 4 * l + lane];
    return sum;
}

// The row stride is larger than the largest n tested, 8, so column n exists in the matrix and can
// be checked for stray writes.
constexpr int STRIDE = 10;
constexpr double SENTINEL = 7.0;

TEST(VisionLeastSquares, AccumJtJMatchesDirectSumsInTheUpperTriangle) {
    for (const int n : {2, 3, 4, 6, 8}) {
        // Four spare floats follow each group, for example a step of 12 for n = 2. They hold
        // random values, so reading them by mistake would spoil the sums.
        const Packets p(n, 257, 4 * n + 4, 11u * n);  // a padded step
        std::vector<double> h(STRIDE * STRIDE, SENTINEL);
        OE::AccumJtJFactory(n)(p.data(), h.data(), 0.5f, p.groups, STRIDE, p.step);
        for (int k = 0; k < n; ++k)
            for (int l = 0; l < n; ++l) {
                const double got = h[k * STRIDE + l];
                if (l < k) {
                    EXPECT_EQ(got, SENTINEL) << n << ": lower " << k << "," << l;
                } else {
                    // The tolerance allows for float rounding over 257 groups of four pixels; the
                    // reference is summed in double.
                    EXPECT_NEAR(got - SENTINEL, 0.5 * direct(p, k, l), 2e-3) << n << ": " << k << "," << l;
                }
            }
        EXPECT_EQ(h[n], SENTINEL);  // nothing beyond the n columns
    }
}

TEST(VisionLeastSquares, AccumJtJ42AddsTheOffsetBlock) {
    // Eight parameters of four lanes fill the step of 32. Offset 16 skips four parameters, so rows
    // 0 and 1 pair parameters 0 and 1 with parameters 4 to 7.
    const Packets p(8, 33, 32, 5u);
    std::vector<double> h(STRIDE * STRIDE, 0.0);
    OE::AccumJtJ42(p.data(), h.data(), 2.0f, p.groups, STRIDE, p.step, 16);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(h[r * STRIDE + c], 2.0 * direct(p, r, c, 16), 1e-3) << r << "," << c;
    EXPECT_EQ(h[2 * STRIDE], 0.0);
}

TEST(VisionLeastSquares, OnesGroupAddsTwoToEachOf21Entries) {
    // Six parameters times four lanes is 24 floats. An upper entry sums four products of 1 and
    // scales by 0.5, which gives exactly 2.
    alignas(16) float ones[24];
    std::fill(std::begin(ones), std::end(ones), 1.0f);
    std::vector<double> h(36, 0.0);
    OE::AccumJtJ6(ones, h.data(), 0.5f, 1, 6, 24);
    for (int k = 0; k < 6; ++k)
        for (int l = 0; l < 6; ++l)
            EXPECT_EQ(h[k * 6 + l], l >= k ? 2.0 : 0.0) << k << "," << l;
}

TEST(VisionLeastSquares, NoGroupsAddNothingAndTheFactoryRefusesOtherSizes) {
    const Packets p(6, 4, 24, 3u);
    std::vector<double> h(64, SENTINEL), g(6, SENTINEL);
    // With a group count of 0 the outputs must keep their value exactly. The factory returns null
    // for sizes it has no accumulator for, so callers must check before calling the result.
    OE::AccumJtJ6(p.data(), h.data(), 1.0f, 0, 8, 24);
    OE::AccumJtJ8(p.data(), h.data(), 1.0f, 0, 8, 32);
    OE::AccumJtR(p.data(), p.residuals.data(), g.data(), 1.0f, 0, 6);
    EXPECT_EQ(h, std::vector<double>(64, SENTINEL));
    EXPECT_EQ(g, std::vector<double>(6, SENTINEL));
    for (const int n : {-1, 0, 1, 5, 7, 9})
        EXPECT_EQ(OE::AccumJtJFactory(n), nullptr) << n;
}

TEST(VisionLeastSquares, AccumJtRMatchesDirectSums) {
    for (const int n : {1, 6, 12}) {
        const Packets p(n, 129, 4 * n, 17u + n);
        // Thirteen slots leave one past the largest accepted size, 12, so g[n] can be checked for
        // that size too.
        std::vector<double> g(13, SENTINEL);
        OE::AccumJtR(p.data(), p.residuals.data(), g.data(), 0.25f, p.groups, n);
        for (int k = 0; k < n; ++k) {
            double sum = 0;
            for (int gr = 0; gr < p.groups; ++gr)
                for (int lane = 0; lane < 4; ++lane)
                    sum += p.j(gr, k, lane) * p.residuals[gr * 4 + lane];
            EXPECT_NEAR(g[k] - SENTINEL, 0.25 * sum, 1e-3) << n << ": " << k;
        }
        EXPECT_EQ(g[n], SENTINEL);
    }
    // More parameters than it holds: nothing is written.
    const Packets wide(13, 2, 52, 1u);
    std::vector<double> g(13, SENTINEL);
    OE::AccumJtR(wide.data(), wide.residuals.data(), g.data(), 1.0f, wide.groups, 13);
    EXPECT_EQ(g, std::vector<double>(13, SENTINEL));
}

}  // namespace
