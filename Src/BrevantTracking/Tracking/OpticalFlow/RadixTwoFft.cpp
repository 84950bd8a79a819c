#include "Src/BrevantTracking/Tracking/OpticalFlow/RadixTwoFft.h"

#include <cmath>
#include <numbers>

namespace BV::Detail {

namespace {
// Offset of the section for butterflies of half-length `half`: sections for N/2, N/4 … 1.
std::size_t sectionOffset(int n, int half) {
    std::size_t offset = 0;
    for (int h = n / 2; h > half; h /= 2)
        offset += static_cast<std::size_t>(h);
    return offset;
}
}  // namespace

std::vector<ComplexF> makeRadixTwoTwiddles(int n) {
    std::vector<ComplexF> table;
    if (n < 2)
        return table;
    table.reserve(static_cast<std::size_t>(n - 1));
    for (int k = 0; k < n / 2; ++k) {
        double angle = 2.0 * std::numbers::pi * k / n;
        table.emplace_back(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    }
    for (int stride = 2; stride <= n / 2; stride *= 2)
        for (int k = 0; k < n / 2; k += stride)
            table.push_back(table[static_cast<std::size_t>(k)]);
    return table;
}

void forwardRadixTwo(ComplexF* data, int n, std::ptrdiff_t stride, std::span<ComplexF const> twiddles) {
    for (int half = n / 2; half >= 1; half /= 2) {
        ComplexF const* w = twiddles.data() + sectionOffset(n, half);
        for (int start = 0; start < n; start += 2 * half)
            for (int j = 0; j < half; ++j) {
                ComplexF& lo = data[(start + j) * stride];
                ComplexF& hi = data[(start + j + half) * stride];
                ComplexF sum = lo + hi;
                hi = (lo - hi) * w[j];
                lo = sum;
            }
    }
}

void inverseRadixTwo(ComplexF* data, int n, std::ptrdiff_t stride, std::span<ComplexF const> twiddles) {
    for (int half = 1; half <= n / 2; half *= 2) {
        ComplexF const* w = twiddles.data() + sectionOffset(n, half);
        for (int start = 0; start < n; start += 2 * half)
            for (int j = 0; j < half; ++j) {
                ComplexF& lo = data[(start + j) * stride];
                ComplexF& hi = data[(start + j + half) * stride];
                ComplexF t = hi * std::conj(w[j]);
                hi = lo - t;
                lo += t;
            }
    }
    float scale = 1.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
        data[i * stride] *= scale;
}

void forwardRadixTwo2D(std::span<ComplexF> data, int n, std::span<ComplexF const> twiddles) {
    for (int x = 0; x < n; ++x)
        forwardRadixTwo(data.data() + x, n, n, twiddles);
    for (int y = 0; y < n; ++y)
        forwardRadixTwo(data.data() + static_cast<std::ptrdiff_t>(y) * n, n, 1, twiddles);
}

void inverseRadixTwo2D(std::span<ComplexF> data, int n, std::span<ComplexF const> twiddles) {
    for (int x = 0; x < n; ++x)
        inverseRadixTwo(data.data() + x, n, n, twiddles);
    for (int y = 0; y < n; ++y)
        inverseRadixTwo(data.data() + static_cast<std::ptrdiff_t>(y) * n, n, 1, twiddles);
}

int bitReversedIndex(int i, int n) {
    int r = 0;
    for (int bit = 1; bit < n; bit *= 2) {
        r = (r << 1) | (i & 1);
        i >>= 1;
    }
    return r;
}

}  // namespace BV::Detail
