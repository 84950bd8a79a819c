/*
 * Solves A x = B in the least-squares sense by Householder QR, for float or double matrices with
 * at least as many rows as columns. Both inputs are transposed into pooled scratch, so each column
 * lies contiguous in memory and the caller's matrices are not modified by the factorisation. The
 * solver overwrites the scratch, and the solution is transposed back from the first n entries of
 * each right-hand row. A tiny pivot or a non-finite result gives false and an all-zero x.
 */
#include "src/PellinCV/Depth/ORV_Solve.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

#include "src/PellinCV/Depth/ORVBufferPool.h"

namespace ORV_STEREO {

namespace {

template <class T>
T signOf(T v) {
    return static_cast<T>((v > 0) - (v < 0));
}

// Sum of a[i] * b[i], four running sums so the loop vectorises.
template <class T>
T dot(const T* a, const T* b, int count) {
    T s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    // For count 6 the loop above takes four products and this one the last two; a count of 0 gives
    // 0.
    for (; i < count; ++i)
        s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// Factorises the transposed matrix `t` (row j = column j of A) in place:
// R above the diagonal, the reflectors below it scaled to a leading 1, their
// factors in h. Then solves every row of `rhs` (k x m, the transposed
// right-hand sides) in place.
template <class T>
bool solveQR(cv::Mat& t, cv::Mat& rhs, T* v, T* h) {
    const int n = t.rows;
    const int m = t.cols;
    for (int l = 0; l < n; ++l) {
        T* column = t.ptr<T>(l);
        const int length = m - l;
        std::copy_n(column + l, length, v);
        const T s = dot(v, v, length);
        const T first = v[0];
        // Adding the norm with the sign of the first entry avoids cancellation. For the column (3,
        // 4), s = 25 and v[0] = 3 + 5 = 8.
        v[0] = v[0] + signOf(v[0]) * std::sqrt(s);
        // The new norm follows from s without summing again: sqrt(25 + 64 - 9) = sqrt(80), the
        // length of (8, 4).
        const T w = std::sqrt(s + v[0] * v[0] - first * first);
        for (int i = 0; i < m - l; ++i)
            v[i] /= w;
        // Starts at column l itself, so (3, 4) becomes (-5, 0); the zeros then make room for the
        // reflector.
        for (int j = l; j < n; ++j) {
            T* target = t.ptr<T>(j) + l;
            const T d = dot(v, target, length);
            for (int i = 0; i < length; ++i)
                target[i] -= 2 * v[i] * d;
        }
        h[l] = v[0] * v[0];
        for (int i = 1; i < m - l; ++i)
            column[l + i] = v[i] / v[0];
    }
    for (int c = 0; c < rhs.rows; ++c) {
        T* r = rhs.ptr<T>(c);
        for (int l = 0; l < n; ++l) {
            const T* column = t.ptr<T>(l);
            // r[l] alone stands for the product with the reflector's implied leading 1, whose
            // place in `t` holds R's diagonal.
            const T d = r[l] + dot(column + l + 1, r + l + 1, m - l - 1);
            const T scale = 2 * d * h[l];
            r[l] -= scale;
            for (int i = l + 1; i < m; ++i)
                r[i] -= column[i] * scale;
        }
        // Back substitution; as `t` is transposed, t.ptr(j)[i] is R(i, j).
        for (int i = n - 1; i >= 0; --i) {
            T value = r[i];
            for (int j = n - 1; j > i; --j)
                value -= r[j] * t.ptr<T>(j)[i];
            const T diagonal = t.ptr<T>(i)[i];
            // A column that is zero from the diagonal down leaves NaN here.
            if (!(std::abs(diagonal) >= static_cast<T>(SolveConstants::SINGULAR_DIAGONAL)))
                return false;
            r[i] = value / diagonal;
        }
    }
    return true;
}

}  // namespace

bool ORVSolve(ORVBufferPool& pool, cv::InputArray aArray, cv::InputArray bArray, cv::OutputArray xArray) {
    static const char* const FUNCTION = "ORVSolve";
    static const char* const SOURCE = "src/Depth/ORV_Solve";
    const cv::Mat a = aArray.getMat();
    const cv::Mat b = bArray.getMat();
    const int type = a.type();
    if (!(type == b.type() && (type == CV_32F || type == CV_64F)))
        cv::error(cv::Error::StsAssert, "type == _src2.type() && (type == CV_32F || type == CV_64F)", FUNCTION, SOURCE,
                  __LINE__);
    const int m = a.rows;
    const int n = a.cols;
    xArray.create(n, b.cols, type);
    cv::Mat x = xArray.getMat();
    if (m < n)
        cv::error(cv::Error::StsBadArg, "The function can not solve under-determined linear systems", FUNCTION, SOURCE,
                  __LINE__);
    CV_Assert(b.rows == m);

    PooledMat transposed, rhs, work;
    createPooledMat(transposed, pool, n, m, type);
    cv::transpose(a, transposed);
    createPooledMat(rhs, pool, b.cols, m, type);
    cv::transpose(b, rhs);
    // The first m entries hold the current reflector, the factors start at offset m.
    createPooledMat(work, pool, 1, m + n + 32, type);
    bool solved = false;
    if (type == CV_32F)
        solved = solveQR<float>(transposed, rhs, work.ptr<float>(), work.ptr<float>() + m);
    else
        solved = solveQR<double>(transposed, rhs, work.ptr<double>(), work.ptr<double>() + m);
    // Entries from n on are the residual part and are dropped. The range check catches NaN or
    // infinity that passed the pivot test.
    if (solved && cv::checkRange(rhs.colRange(0, n)))
        cv::transpose(rhs.colRange(0, n), x);
    else {
        solved = false;
        x.setTo(0);
    }
    return solved;
}

}  // namespace ORV_STEREO
