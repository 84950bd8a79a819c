/*
 * Implements the float vector, image and elementwise math routines declared in the header on top
 * of the loops in accel::loops. The elementwise vDSP routines pass a vector loop and a matching
 * scalar function to binary or unary, which choose between them by stride. The three image filters
 * share correlate, and most vForce routines turn their int count into a size and call a loop
 * directly. No state is kept between calls; results go only to the caller's arrays.
 */
#include "platform/accel/Accelerate.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "platform/accel/VectorLoops.h"

namespace {

// Unit strides take the vector loop; other strides go element by element.
template <class Loop, class F>
void binary(const float* a, vDSP_Stride ia, const float* b, vDSP_Stride ib, float* c, vDSP_Stride ic, vDSP_Length n,
            Loop loop, F f) {
    // The loops take no strides, so a single stride other than 1 sends the whole call to the
    // scalar form.
    if (ia == 1 && ib == 1 && ic == 1) {
        loop(a, b, c, static_cast<std::size_t>(n));
        return;
    }
    for (vDSP_Length k = 0; k < n; ++k) {
        // The index is made signed before the multiplication so that a negative stride walks
        // backwards from the given pointer: with stride -2 element 3 is at offset -6. An input
        // stride of 0 repeats one element.
        const auto i = static_cast<vDSP_Stride>(k);
        c[i * ic] = f(a[i * ia], b[i * ib]);
    }
}

// The one-input counterpart of binary, with the same choice by stride. Operands beyond the vector,
// such as a scale factor, travel inside the two callables.
template <class Loop, class F>
void unary(const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic, vDSP_Length n, Loop loop, F f) {
    if (ia == 1 && ic == 1) {
        loop(a, c, static_cast<std::size_t>(n));
        return;
    }
    for (vDSP_Length k = 0; k < n; ++k) {
        const auto i = static_cast<vDSP_Stride>(k);
        c[i * ic] = f(a[i * ia]);
    }
}

// The correlation of vDSP's image filters; the kernel size is a template
// argument for the 3x3 and 5x5 forms so that their inner loops unroll.
template <vDSP_Length P, vDSP_Length Q>
void correlate(const float* a, vDSP_Length nr, vDSP_Length nc, const float* f, float* c, vDSP_Length p, vDSP_Length q) {
    // Sizes of 0 mean that the kernel size is known only at run time and p and q hold as passed;
    // otherwise the constants replace them.
    if (P != 0) {
        p = P;
        q = Q;
    }
    const vDSP_Length hp = p / 2, hq = q / 2;
    for (vDSP_Length r = 0; r < nr; ++r) {
        // The output must not overlap the image: this row is written before the next one reads the
        // same row of the input.
        float* out = c + r * nc;
        // Rows without a full window above and below become 0: with p = 3 and nr = 5 these are
        // rows 0 and 4. Adding hp to r instead of subtracting it from nr keeps the unsigned
        // arithmetic from wrapping when the image is lower than the kernel.
        if (r < hp || r + hp >= nr) {
            for (vDSP_Length col = 0; col < nc; ++col)
                out[col] = 0.0f;
            continue;
        }
        for (vDSP_Length col = 0; col < nc && col < hq; ++col)
            out[col] = 0.0f;
        // The test against hq prevents nc - hq from wrapping around in a very narrow image.
        for (vDSP_Length col = nc > hq ? nc - hq : 0; col < nc; ++col)
            out[col] = 0.0f;
        // The two border loops have then zeroed the whole row already: for q = 5 and nc = 4 they
        // cover columns 0, 1 and 2, 3.
        if (nc < q)
            continue;
        const float* top = a + (r - hp) * nc;
        // Visits the columns with a full window: for nc = 6 and q = 5 these are 2 and 3.
        for (vDSP_Length col = hq; col + hq < nc; ++col) {
            const float* window = top + col - hq;
            // The kernel is not flipped, and the products are added in row order in single
            // precision; another order could round differently.
            float sum = 0.0f;
            for (vDSP_Length i = 0; i < p; ++i)
                for (vDSP_Length j = 0; j < q; ++j)
                    sum += window[i * nc + j] * f[i * q + j];
            out[col] = sum;
        }
    }
}

// vForce counts in int; a count below 1 does nothing.
std::size_t count(const int* n) { return *n > 0 ? static_cast<std::size_t>(*n) : 0; }

}  // namespace

extern "C" {

void vDSP_vadd(const float* a, vDSP_Stride ia, const float* b, vDSP_Stride ib, float* c, vDSP_Stride ic,
               vDSP_Length n) {
    binary(a, ia, b, ib, c, ic, n, accel::loops::add, [](float x, float y) { return x + y; });
}
// The parameters arrive subtrahend first and are handed on in the order a, b, so a first vector of
// 2 and a second of 5 give 3.
void vDSP_vsub(const float* b, vDSP_Stride ib, const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic,
               vDSP_Length n) {
    binary(a, ia, b, ib, c, ic, n, accel::loops::subtract, [](float x, float y) { return x - y; });
}
void vDSP_vmul(const float* a, vDSP_Stride ia, const float* b, vDSP_Stride ib, float* c, vDSP_Stride ic,
               vDSP_Length n) {
    binary(a, ia, b, ib, c, ic, n, accel::loops::multiply, [](float x, float y) { return x * y; });
}
// Swapped like vDSP_vsub: a first vector of 2 and a second of 6 give 6 / 2 = 3.
void vDSP_vdiv(const float* b, vDSP_Stride ib, const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic,
               vDSP_Length n) {
    binary(a, ia, b, ib, c, ic, n, accel::loops::divide, [](float x, float y) { return x / y; });
}
// In the strided form a failed comparison picks B's element, which is what happens for equal
// values and when either is NaN. vDSP_vmin follows the same pattern.
void vDSP_vmax(const float* a, vDSP_Stride ia, const float* b, vDSP_Stride ib, float* c, vDSP_Stride ic,
               vDSP_Length n) {
    binary(a, ia, b, ib, c, ic, n, accel::loops::maximum, [](float x, float y) { return x > y ? x : y; });
}
void vDSP_vmin(const float* a, vDSP_Stride ia, const float* b, vDSP_Stride ib, float* c, vDSP_Stride ic,
               vDSP_Length n) {
    binary(a, ia, b, ib, c, ic, n, accel::loops::minimum, [](float x, float y) { return x < y ? x : y; });
}
void vDSP_vsmul(const float* a, vDSP_Stride ia, const float* b, float* c, vDSP_Stride ic, vDSP_Length n) {
    // The scalar is copied before anything is written, so it may lie inside the output array
    // without changing partway through.
    const float s = *b;
    unary(
        a, ia, c, ic, n, [s](const float* x, float* y, std::size_t k) { accel::loops::scale(x, s, y, k); },
        [s](float x) { return x * s; });
}
void vDSP_vsdiv(const float* a, vDSP_Stride ia, const float* b, float* c, vDSP_Stride ic, vDSP_Length n) {
    const float s = *b;
    // The scalar form divides each element; multiplying by 1 / s would round twice and could
    // differ in the last bit.
    unary(
        a, ia, c, ic, n, [s](const float* x, float* y, std::size_t k) { accel::loops::divideBy(x, s, y, k); },
        [s](float x) { return x / s; });
}
void vDSP_vsadd(const float* a, vDSP_Stride ia, const float* b, float* c, vDSP_Stride ic, vDSP_Length n) {
    const float s = *b;
    unary(
        a, ia, c, ic, n, [s](const float* x, float* y, std::size_t k) { accel::loops::offset(x, s, y, k); },
        [s](float x) { return x + s; });
}
void vDSP_vsmsa(const float* a, vDSP_Stride ia, const float* b, const float* c, float* d, vDSP_Stride id,
                vDSP_Length n) {
    const float s = *b;
    const float t = *c;
    // Multiplies first, then adds: an element of 2 with b = 3 and c = 1 gives 7.
    unary(
        a, ia, d, id, n, [s, t](const float* x, float* y, std::size_t k) { accel::loops::scaleOffset(x, s, t, y, k); },
        [s, t](float x) { return x * s + t; });
}
void vDSP_vneg(const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic, vDSP_Length n) {
    unary(a, ia, c, ic, n, accel::loops::negate, [](float x) { return -x; });
}
void vDSP_vabs(const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic, vDSP_Length n) {
    unary(a, ia, c, ic, n, accel::loops::absolute, [](float x) { return std::fabs(x); });
}
void vDSP_vclip(const float* a, vDSP_Stride ia, const float* low, const float* high, float* d, vDSP_Stride id,
                vDSP_Length n) {
    const float lo = *low;
    const float hi = *high;
    // With bounds 0 and 1, -0.5 becomes 0 and 2 becomes 1. In the strided form a NaN fails both
    // comparisons and passes through unchanged.
    unary(
        a, ia, d, id, n, [lo, hi](const float* x, float* y, std::size_t k) { accel::loops::clip(x, lo, hi, y, k); },
        [lo, hi](float x) { return x < lo ? lo : (x > hi ? hi : x); });
}
void vDSP_maxv(const float* a, vDSP_Stride ia, float* c, vDSP_Length n) {
    vDSP_Length index = 0;
    // The index is required by the shared search and is dropped here.
    vDSP_maxvi(a, ia, c, &index, n);
}
void vDSP_maxvi(const float* a, vDSP_Stride ia, float* c, vDSP_Length* i, vDSP_Length n) {
    float best = -std::numeric_limits<float>::infinity();
    vDSP_Length where = 0;
    for (vDSP_Length k = 0; k < n; ++k) {
        const float v = a[static_cast<vDSP_Stride>(k) * ia];
        // The strict comparison keeps the first of equal elements and skips NaN. The position is
        // an offset into the array, not an element count: the third element at stride 3 gives 6.
        // If nothing exceeds -infinity, the position stays 0.
        if (v > best) {
            best = v;
            where = k * static_cast<vDSP_Length>(ia);
        }
    }
    *c = best;
    *i = where;
}
// Mirrors vDSP_maxvi, starting from +infinity; the position is likewise scaled by the stride.
void vDSP_minvi(const float* a, vDSP_Stride ia, float* c, vDSP_Length* i, vDSP_Length n) {
    float best = std::numeric_limits<float>::infinity();
    vDSP_Length where = 0;
    for (vDSP_Length k = 0; k < n; ++k) {
        const float v = a[static_cast<vDSP_Stride>(k) * ia];
        if (v < best) {
            best = v;
            where = k * static_cast<vDSP_Length>(ia);
        }
    }
    *c = best;
    *i = where;
}
void vDSP_vma(const float* a, vDSP_Stride ia, const float* b, vDSP_Stride ib, const float* c, vDSP_Stride ic, float* d,
              vDSP_Stride id, vDSP_Length n) {
    if (ia == 1 && ib == 1 && ic == 1 && id == 1) {
        accel::loops::multiplyAdd(a, b, c, d, static_cast<std::size_t>(n));
        return;
    }
    // Matches a dot product accumulated onto *c: with a = {1, 2}, b = {3, 4} and *c = 10 the sum
    // goes 13, then 21. For n = 0 the old value is written back.
    if (c == d && ic == 0 && id == 0) {
        // A running sum into one element: kept in a register instead of a store and a load
        // per element; the same products and additions, in the same order.
        float sum = *c;
        for (vDSP_Length k = 0; k < n; ++k) {
            const auto i = static_cast<vDSP_Stride>(k);
            sum = a[i * ia] * b[i * ib] + sum;
        }
        *d = sum;
        return;
    }
    // Reads C anew for each element, so where D overlaps an input, later steps see the earlier
    // results.
    for (vDSP_Length k = 0; k < n; ++k) {
        const auto i = static_cast<vDSP_Stride>(k);
        d[i * id] = a[i * ia] * b[i * ib] + c[i * ic];
    }
}
void vDSP_vsq(const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic, vDSP_Length n) {
    unary(a, ia, c, ic, n, accel::loops::square, [](float x) { return x * x; });
}
void vDSP_sve(const float* a, vDSP_Stride ia, float* c, vDSP_Length n) {
    if (ia == 1) {
        *c = accel::loops::sum(a, static_cast<std::size_t>(n));
        return;
    }
    // Adds from the first element to the last; an empty vector gives 0.
    float sum = 0.0f;
    for (vDSP_Length k = 0; k < n; ++k)
        sum += a[static_cast<vDSP_Stride>(k) * ia];
    *c = sum;
}
// Here m counts columns and n rows. Elements of C beyond column m keep their values: with m = 2
// and ta = 5 the first two rows read offsets 0, 1, 5 and 6.
void vDSP_mmov(const float* a, float* c, vDSP_Length m, vDSP_Length n, vDSP_Length ta, vDSP_Length tc) {
    for (vDSP_Length row = 0; row < n; ++row)
        for (vDSP_Length col = 0; col < m; ++col)
            c[row * tc + col] = a[row * ta + col];
}
void vDSP_f3x3(const float* a, vDSP_Length nr, vDSP_Length nc, const float* f, float* c) {
    correlate<3, 3>(a, nr, nc, f, c, 3, 3);
}
void vDSP_f5x5(const float* a, vDSP_Length nr, vDSP_Length nc, const float* f, float* c) {
    correlate<5, 5>(a, nr, nc, f, c, 5, 5);
}
void vDSP_imgfir(const float* a, vDSP_Length nr, vDSP_Length nc, const float* f, float* c, vDSP_Length p,
                 vDSP_Length q) {
    // The zero template sizes select the run-time kernel size.
    correlate<0, 0>(a, nr, nc, f, c, p, q);
}
void vDSP_vfill(const float* a, float* c, vDSP_Stride ic, vDSP_Length n) {
    const float v = *a;
    for (vDSP_Length k = 0; k < n; ++k)
        c[static_cast<vDSP_Stride>(k) * ic] = v;
}
// C has rows of n elements and A rows of m. For m = 2 and n = 3, element 1 of C comes from element
// 1 * 2 + 0 = 2 of A. The arrays must be separate, since elements are overwritten before they are
// read in place.
void vDSP_mtrans(const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic, vDSP_Length m, vDSP_Length n) {
    for (vDSP_Length row = 0; row < m; ++row)
        for (vDSP_Length col = 0; col < n; ++col)
            c[static_cast<vDSP_Stride>(row * n + col) * ic] = a[static_cast<vDSP_Stride>(col * m + row) * ia];
}

// vForce names the result first while the loops take the input first, hence the swapped arguments
// here and in the four routines below.
void vvexpf(float* y, const float* x, const int* n) { accel::loops::exponential(x, y, count(n)); }
void vvlogf(float* y, const float* x, const int* n) { accel::loops::logarithm(x, y, count(n)); }
void vvrecf(float* y, const float* x, const int* n) { accel::loops::reciprocal(x, y, count(n)); }
void vvsqrtf(float* y, const float* x, const int* n) { accel::loops::squareRoot(x, y, count(n)); }
void vvrsqrtf(float* y, const float* x, const int* n) { accel::loops::reciprocalSquareRoot(x, y, count(n)); }
// Sine and cosine keep the C library's: its range reduction holds for every input.
void vvsinf(float* y, const float* x, const int* n) {
    const std::size_t k = count(n);
    for (std::size_t i = 0; i < k; ++i)
        y[i] = std::sin(x[i]);
}
void vvcosf(float* y, const float* x, const int* n) {
    const std::size_t k = count(n);
    for (std::size_t i = 0; i < k; ++i)
        y[i] = std::cos(x[i]);
}
// With y = 3 and x = 2 the result is 8. A count of 0 or less leaves z untouched, as the loop does
// not start.
void vvpowf(float* z, const float* y, const float* x, const int* n) {
    for (int i = 0; i < *n; ++i)
        z[i] = std::pow(x[i], y[i]);
}
}
