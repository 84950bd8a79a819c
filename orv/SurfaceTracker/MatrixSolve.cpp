// The general inverses and the linear solve, on OpenCV headers over the
// caller's arrays (no copies of the inputs).
#include "orv/SurfaceTracker/Geometry.h"

#include <opencv2/core.hpp>

namespace orv {

template <class T>
static void invertWith(T* A, int n, T* B, int method) {
    const int type = cv::DataType<T>::type;
    cv::Mat a(n, n, type, A);
    cv::Mat b(n, n, type, B);
    // Assigning the expression writes into B's own memory.
    b = a.inv(method);
}

void InvMat(double* A, int n, double* B) { invertWith(A, n, B, cv::DECOMP_LU); }
void InvMat(float* A, int n, float* B) { invertWith(A, n, B, cv::DECOMP_LU); }
void InvSpdMat(float* A, int n, float* B) { invertWith(A, n, B, cv::DECOMP_CHOLESKY); }
void InvSpdMat(double* A, int n, double* B) { invertWith(A, n, B, cv::DECOMP_CHOLESKY); }

void CvInvAndMul(float* A, float* b, int n, float* x) {
    cv::Mat a(n, n, CV_32F, A);
    cv::Mat rhs(n, 1, CV_32F, b);
    cv::Mat out(n, 1, CV_32F, x);
    // For n ≤ 3 cv::solve reports a singular A without touching x: the zero
    // result the callers rely on is written here.
    if (!cv::solve(a, rhs, out, cv::DECOMP_LU))
        out = cv::Scalar(0);
}

}  // namespace orv
