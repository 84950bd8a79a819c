#include "src/PellinCV/Depth/ORV_Solve.h"

#include <opencv2/core.hpp>

#include <cmath>

#include "src/PellinCV/Depth/ORVBufferPool.h"

namespace ORV_STEREO {

namespace {

template <class T>
T signOf(T v) {
    return static_cast<T>((v > 0) - (v < 0));
}

// Factorises the transposed matrix `t` (row j = column j of A) in place:
// R above the diagonal, the reflectors below it scaled to a leading 1, their
// factors in h. Then solves every column of `rhs` (m x k) in place.
template <class T>
bool solveQR(cv::Mat& t, cv::Mat& rhs, T* v, T* h) {
    const int n = t.rows;
    const int m = t.cols;
    for (int l = 0; l < n; ++l) {
        T* column = t.ptr<T>(l);
        T s = 0;
        for (int i = l; i < m; ++i) {
            v[i - l] = column[i];
            s += column[i] * column[i];
        }
        const T first = v[0];
        v[0] = v[0] + signOf(v[0]) * std::sqrt(s);
        const T w = std::sqrt(s + v[0] * v[0] - first * first);
        for (int i = 0; i < m - l; ++i)
            v[i] /= w;
        for (int j = l; j < n; ++j) {
            T* target = t.ptr<T>(j);
            T d = 0;
            for (int i = l; i < m; ++i)
                d += v[i - l] * target[i];
            for (int i = l; i < m; ++i)
                target[i] -= 2 * v[i - l] * d;
        }
        h[l] = v[0] * v[0];
        for (int i = 1; i < m - l; ++i)
            column[l + i] = v[i] / v[0];
    }
    for (int c = 0; c < rhs.cols; ++c) {
        for (int l = 0; l < n; ++l) {
            const T* column = t.ptr<T>(l);
            T d = rhs.at<T>(l, c);
            for (int i = l + 1; i < m; ++i)
                d += column[i] * rhs.at<T>(i, c);
            rhs.at<T>(l, c) -= 2 * d * h[l];
            for (int i = l + 1; i < m; ++i)
                rhs.at<T>(i, c) -= 2 * column[i] * d * h[l];
        }
        for (int i = n - 1; i >= 0; --i) {
            T r = rhs.at<T>(i, c);
            for (int j = n - 1; j > i; --j)
                r -= rhs.at<T>(j, c) * t.ptr<T>(j)[i];
            const T diagonal = t.ptr<T>(i)[i];
            // A column that is zero from the diagonal down leaves NaN here.
            if (!(std::abs(diagonal) >= static_cast<T>(SolveConstants::SINGULAR_DIAGONAL)))
                return false;
            rhs.at<T>(i, c) = r / diagonal;
        }
    }
    return true;
}

}  // namespace

bool ORVSolve(ORVBufferPool& pool, cv::InputArray aArray, cv::InputArray bArray, cv::OutputArray xArray) {
    static const char* const FUNCTION = "ORVSolve";
    const cv::Mat a = aArray.getMat();
    const cv::Mat b = bArray.getMat();
    const int type = a.type();
    if (!(type == b.type() && (type == CV_32F || type == CV_64F)))
        cv::error(cv::Error::StsAssert, "type == _src2.type() && (type == CV_32F || type == CV_64F)", FUNCTION,
                  __FILE__, __LINE__);
    const int m = a.rows;
    const int n = a.cols;
    xArray.create(n, b.cols, type);
    cv::Mat x = xArray.getMat();
    if (m < n)
        cv::error(cv::Error::StsBadArg, "The function can not solve under-determined linear systems", FUNCTION,
                  __FILE__, __LINE__);
    CV_Assert(b.rows == m);

    PooledMat transposed, rhs, work;
    createPooledMat(transposed, pool, n, m, type);
    cv::transpose(a, transposed);
    createPooledMat(rhs, pool, m, b.cols, type);
    b.copyTo(rhs);
    createPooledMat(work, pool, 1, m + n + 32, type);
    bool solved = false;
    if (type == CV_32F)
        solved = solveQR<float>(transposed, rhs, work.ptr<float>(), work.ptr<float>() + m);
    else
        solved = solveQR<double>(transposed, rhs, work.ptr<double>(), work.ptr<double>() + m);
    if (solved && cv::checkRange(rhs.rowRange(0, n)))
        rhs.rowRange(0, n).copyTo(x);
    else {
        solved = false;
        x.setTo(0);
    }
    return solved;
}

}  // namespace ORV_STEREO
