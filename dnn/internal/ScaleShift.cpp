/*
 * Computes y = x * s + t for rows of m floats, with one scale and one shift per column shared by
 * all rows. scaleShiftRows first offers the work to the AVX path, which reports whether it ran,
 * and otherwise uses the portable loop. Rows are packed with no gap, so x and y each hold rows * m
 * values while s and t hold m.
 */
#include "dnn/internal/ScaleShift.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DNN_SCALE_SHIFT_X86 1
#endif

namespace dnn {

namespace ScaleShiftPaths {

// Unaligned loads and stores put no alignment demand on the caller. y may be the same array as x,
// since each element is read before its own position is written. Zero rows or zero columns write
// nothing.
void portable(const float* x, float* y, const float* s, const float* t, std::int64_t rows, std::int64_t m) {
    for (std::int64_t r = 0; r < rows; ++r, x += m, y += m) {
        std::int64_t c = 0;
#if defined(__SSE2__)
        // Four vectors loaded before any is stored: the stores to y do not
        // hold up the next loads of x.
        for (; c + 16 <= m; c += 16) {
            const __m128 a = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(x + c), _mm_loadu_ps(s + c)), _mm_loadu_ps(t + c));
            const __m128 b =
                _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(x + c + 4), _mm_loadu_ps(s + c + 4)), _mm_loadu_ps(t + c + 4));
            const __m128 d =
                _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(x + c + 8), _mm_loadu_ps(s + c + 8)), _mm_loadu_ps(t + c + 8));
            const __m128 e =
                _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(x + c + 12), _mm_loadu_ps(s + c + 12)), _mm_loadu_ps(t + c + 12));
            _mm_storeu_ps(y + c, a);
            _mm_storeu_ps(y + c + 4, b);
            _mm_storeu_ps(y + c + 8, d);
            _mm_storeu_ps(y + c + 12, e);
        }
        // Continues from where the blocks of 16 stopped: with m = 23, c goes 0, 16, 20, and the
        // last 3 columns are left to the scalar loop.
        for (; c + 4 <= m; c += 4)
            _mm_storeu_ps(y + c, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(x + c), _mm_loadu_ps(s + c)), _mm_loadu_ps(t + c)));
#endif
        // Without SSE2, c is still 0 here and this loop does the whole row.
        for (; c < m; ++c)
            y[c] = x[c] * s[c] + t[c];
    }
}

#if defined(DNN_SCALE_SHIFT_X86)
namespace {
// AVX without FMA, so the compiler cannot fuse the multiply into the add.
__attribute__((target("avx"))) void wideRows(const float* x, float* y, const float* s, const float* t,
                                             std::int64_t rows, std::int64_t m) {
    // The target attribute lets this compile in a build without AVX enabled, so it must only be
    // called once hasAvx has returned true.
    for (std::int64_t r = 0; r < rows; ++r, x += m, y += m) {
        std::int64_t c = 0;
        // With m = 45, this loop takes 32 columns, the next one 8 and the scalar loop the last 5.
        for (; c + 32 <= m; c += 32) {
            const __m256 a =
                _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(x + c), _mm256_loadu_ps(s + c)), _mm256_loadu_ps(t + c));
            const __m256 b = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(x + c + 8), _mm256_loadu_ps(s + c + 8)),
                                           _mm256_loadu_ps(t + c + 8));
            const __m256 d = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(x + c + 16), _mm256_loadu_ps(s + c + 16)),
                                           _mm256_loadu_ps(t + c + 16));
            const __m256 e = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(x + c + 24), _mm256_loadu_ps(s + c + 24)),
                                           _mm256_loadu_ps(t + c + 24));
            _mm256_storeu_ps(y + c, a);
            _mm256_storeu_ps(y + c + 8, b);
            _mm256_storeu_ps(y + c + 16, d);
            _mm256_storeu_ps(y + c + 24, e);
        }
        for (; c + 8 <= m; c += 8)
            _mm256_storeu_ps(y + c, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(x + c), _mm256_loadu_ps(s + c)),
                                                  _mm256_loadu_ps(t + c)));
        for (; c < m; ++c)
            y[c] = x[c] * s[c] + t[c];
    }
}

// Rows of K * 8 channels with the scales and shifts held in registers.
template <int K>
__attribute__((target("avx"))) void wideRowsHeld(const float* x, float* y, const float* s, const float* t,
                                                 std::int64_t rows) {
    // Loaded once, before any row is written, so y must not overlap s or t. At K = 4 the scales,
    // shifts and results take 12 vectors, which fit the 16 AVX registers of x86-64.
    __m256 scale[K], shift[K];
    for (int k = 0; k < K; ++k) {
        scale[k] = _mm256_loadu_ps(s + 8 * k);
        shift[k] = _mm256_loadu_ps(t + 8 * k);
    }
    // Needs no remainder loop, because the row width is exactly 8 * K.
    for (std::int64_t r = 0; r < rows; ++r, x += 8 * K, y += 8 * K) {
        __m256 v[K];
        for (int k = 0; k < K; ++k)
            v[k] = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(x + 8 * k), scale[k]), shift[k]);
        for (int k = 0; k < K; ++k)
            _mm256_storeu_ps(y + 8 * k, v[k]);
    }
}

// The processor is queried on the first call only; the static keeps the answer, and C++ makes its
// initialisation thread-safe.
bool hasAvx() {
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}
}  // namespace
#endif

// Returns true when y has been filled and false when nothing was written, so the caller must then
// do the work itself.
bool wide(const float* x, float* y, const float* s, const float* t, std::int64_t rows, std::int64_t m) {
#if defined(DNN_SCALE_SHIFT_X86)
    if (hasAvx()) {
        // Only widths of exactly 8, 16, 24 and 32 have a held version; others, such as 40, reload
        // s and t on each row.
        switch (m) {
            case 8: wideRowsHeld<1>(x, y, s, t, rows); break;
            case 16: wideRowsHeld<2>(x, y, s, t, rows); break;
            case 24: wideRowsHeld<3>(x, y, s, t, rows); break;
            case 32: wideRowsHeld<4>(x, y, s, t, rows); break;
            default: wideRows(x, y, s, t, rows, m);
        }
        return true;
    }
#else
    (void)x, (void)y, (void)s, (void)t, (void)rows, (void)m;
#endif
    return false;
}

}  // namespace ScaleShiftPaths

void scaleShiftRows(const float* x, float* y, const float* s, const float* t, std::int64_t rows, std::int64_t m) {
    if (!ScaleShiftPaths::wide(x, y, s, t, rows, m))
        ScaleShiftPaths::portable(x, y, s, t, rows, m);
}

}  // namespace dnn
