/*
 * Adds weighted JᵀJ and JᵀR sums to the double-precision normal equations of a solver. Each kernel
 * keeps one four-lane float accumulator per matrix entry, runs over the pixel groups, and only at
 * the end folds the lanes and adds the result to the output. Outputs are added to and not cleared,
 * so several batches can build up one system. The size 2, 3, 4 and 6 kernels share one template,
 * and size 8 is assembled from smaller blocks.
 */
#include "src/OE/Common/LeastSquares.h"

#include <xmmintrin.h>

#include <array>
#include <utility>

namespace OE {

namespace {

float laneSum(__m128 v) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    // The order of additions is fixed: float addition is not associative, so another grouping can
    // change the last bits.
    return ((lanes[0] + lanes[1]) + lanes[2]) + lanes[3];
}

void addScaled(double* target, __m128 accumulator, float w) {
    *target += static_cast<double>(laneSum(accumulator) * w);
}

// The (k, l) pairs of the upper triangle of an n x n matrix, row by row.
template <int N>
constexpr std::array<std::pair<int, int>, N*(N + 1) / 2> upperPairs() {
    std::array<std::pair<int, int>, N*(N + 1) / 2> pairs{};
    // For N = 3 the order is (0,0), (0,1), (0,2), (1,1), (1,2), (2,2). The First and Last bounds
    // of accumulatePairs index into this sequence.
    int i = 0;
    for (int k = 0; k < N; ++k)
        for (int l = k; l < N; ++l)
            pairs[i++] = {k, l};
    return pairs;
}

// Sums pairs [First, Last) of the triangle over every group, forwards or backwards.
template <int N, int First, int Last, bool Reverse>
void accumulatePairs(const float* jacobian, double* h, float w, int groups, int stride, int step) {
    constexpr auto pairs = upperPairs<N>();
    constexpr int COUNT = Last - First;
    __m128 sums[COUNT];
    for (__m128& s : sums)
        s = _mm_setzero_ps();
    // Widened before multiplying, so that where long has 64 bits a large product does not overflow
    // int. With no groups the visits are skipped and the sums stay zero.
    const long total = static_cast<long>(groups) * step;
    if (total > 0) {
        const float* const end = jacobian + total;
        auto visit = [&](const float* block) {
            __m128 j[N];
            for (int k = 0; k < N; ++k)
                j[k] = _mm_load_ps(block + 4 * k);
            // Each lane multiplies two derivatives of the same pixel; pixels are mixed only later,
            // in laneSum.
            for (int i = 0; i < COUNT; ++i)
                sums[i] = _mm_add_ps(sums[i], _mm_mul_ps(j[pairs[First + i].first], j[pairs[First + i].second]));
        };
        if constexpr (Reverse) {
            // Start of the last block: 3 groups with step 24 give total 72 and 71 / 24 * 24 = 48.
            // Counting an integer offset down to below zero avoids forming a pointer before the
            // array.
            const long last = (total - 1) / step * step;
            for (long offset = last; offset >= 0; offset -= step)
                visit(jacobian + offset);
        } else {
            for (const float* block = jacobian; block < end; block += step)
                visit(block);
        }
    }
    for (int i = 0; i < COUNT; ++i)
        addScaled(h + pairs[First + i].first * stride + pairs[First + i].second, sums[i], w);
}

template <int N>
void accumulate(const float* jacobian, double* h, float w, int groups, int stride, int step) {
    accumulatePairs<N, 0, N*(N + 1) / 2, false>(jacobian, h, w, groups, stride, step);
}

}  // namespace

void AccumJtJ2(const float* jacobian, double* h, float w, int groups, int stride, int step) {
    accumulate<2>(jacobian, h, w, groups, stride, step);
}

void AccumJtJ3(const float* jacobian, double* h, float w, int groups, int stride, int step) {
    accumulate<3>(jacobian, h, w, groups, stride, step);
}

void AccumJtJ4(const float* jacobian, double* h, float w, int groups, int stride, int step) {
    accumulate<4>(jacobian, h, w, groups, stride, step);
}

// 21 sums do not fit the 16 vector registers with the six lanes loaded:
// twelve in a forward pass, nine in a backward one (the block just read is
// still cached).
void AccumJtJ6(const float* jacobian, double* h, float w, int groups, int stride, int step) {
    // Entry 12 falls inside row 2: the first pass ends with (2,2) and the second begins at (2,3).
    // The two ranges must meet without overlap, or entries would be lost or counted twice.
    accumulatePairs<6, 0, 12, false>(jacobian, h, w, groups, stride, step);
    accumulatePairs<6, 12, 21, true>(jacobian, h, w, groups, stride, step);
}

void AccumJtJ42(const float* jacobian, double* h, float w, int groups, int stride, int step, int offset) {
    // The first four sums are row 0 of the block and the last four row 1. The block is a full
    // rectangle, so no triangle is skipped.
    __m128 sums[8];
    for (__m128& s : sums)
        s = _mm_setzero_ps();
    const long total = static_cast<long>(groups) * step;
    if (total > 0) {
        const float* const end = jacobian + total;
        for (const float* block = jacobian; block < end; block += step) {
            const __m128 j0 = _mm_load_ps(block);
            const __m128 j1 = _mm_load_ps(block + 4);
            for (int c = 0; c < 4; ++c) {
                const __m128 k = _mm_load_ps(block + offset + 4 * c);
                sums[c] = _mm_add_ps(sums[c], _mm_mul_ps(j0, k));
                sums[4 + c] = _mm_add_ps(sums[4 + c], _mm_mul_ps(j1, k));
            }
        }
    }
    for (int c = 0; c < 4; ++c) {
        addScaled(h + c, sums[c], w);
        addScaled(h + stride + c, sums[4 + c], w);
    }
}

// Splits the 8x8 upper triangle into two 4x4 triangles on the diagonal and two 2x4 strips for the
// square between them: 10 + 10 + 8 + 8 = 36 entries. Parameter 4 starts at float 16, which is 16
// past parameter 0 but only 8 past parameter 2, hence the different offsets.
void AccumJtJ8(const float* jacobian, double* h, float w, int groups, int stride, int step) {
    AccumJtJ4(jacobian, h, w, groups, stride, step);
    AccumJtJ4(jacobian + 16, h + 4 * stride + 4, w, groups, stride, step);
    AccumJtJ42(jacobian, h + 4, w, groups, stride, step, 16);
    AccumJtJ42(jacobian + 8, h + 2 * stride + 4, w, groups, stride, step, 8);
}

AccumJtJFunction AccumJtJFactory(int n) {
    switch (n) {
        case 2: return &AccumJtJ2;
        case 3: return &AccumJtJ3;
        case 4: return &AccumJtJ4;
        case 6: return &AccumJtJ6;
        case 8: return &AccumJtJ8;
        default: return nullptr;
    }
}

void AccumJtR(const float* jacobian, const float* residuals, double* g, float w, int groups, int n) {
    // The upper bound also protects the fixed-size sums array below.
    if (n < 1 || n > LeastSquaresLimits::MAX_RESIDUAL_PARAMETERS)
        return;
    __m128 sums[LeastSquaresLimits::MAX_RESIDUAL_PARAMETERS];
    for (__m128& s : sums)
        s = _mm_setzero_ps();
    for (int group = 0; group < groups; ++group) {
        const __m128 r = _mm_load_ps(residuals + 4 * group);
        // There is no step argument here, so a Jacobian with padding between its blocks, which the
        // JᵀJ kernels accept, would be read at the wrong places.
        const float* block = jacobian + 4L * n * group;
        for (int k = 0; k < n; ++k)
            sums[k] = _mm_add_ps(sums[k], _mm_mul_ps(_mm_load_ps(block + 4 * k), r));
    }
    for (int k = 0; k < n; ++k)
        addScaled(g + k, sums[k], w);
}

}  // namespace OE
