#include "Src/Audio/KeywordDetector/Matrix.h"

#include <Eigen/Core>
#include <cmath>
#include <vector>

namespace TNet {
namespace {

using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstMap = Eigen::Map<const RowMajor, Eigen::Unaligned, Eigen::OuterStride<>>;
using Map = Eigen::Map<RowMajor, Eigen::Unaligned, Eigen::OuterStride<>>;

constexpr float SCALE_EPSILON = 1e-8f;

}  // namespace

void eigen_cblas_sgemm(int transA, int transB, int M, int N, int K, float alpha, const float* A, int lda,
                       const float* B, int ldb, float beta, float* C, int ldc) {
    if (M <= 0 || N <= 0)
        return;
    std::vector<float> temporary(static_cast<std::size_t>(M) * static_cast<std::size_t>(ldc), 0.0f);
    Map product(temporary.data(), M, N, Eigen::OuterStride<>(ldc));
    if (K > 0) {
        const bool aTransposed = transA != NO_TRANS;
        const bool bTransposed = transB != NO_TRANS;
        const ConstMap a(A, aTransposed ? K : M, aTransposed ? M : K, Eigen::OuterStride<>(lda));
        const ConstMap b(B, bTransposed ? N : K, bTransposed ? K : N, Eigen::OuterStride<>(ldb));
        if (aTransposed && bTransposed)
            product.noalias() = a.transpose() * b.transpose();
        else if (aTransposed)
            product.noalias() = a.transpose() * b;
        else if (bTransposed)
            product.noalias() = a * b.transpose();
        else
            product.noalias() = a * b;
    }
    if (std::fabs(alpha - 1.0f) > SCALE_EPSILON)
        product *= alpha;
    Map c(C, M, N, Eigen::OuterStride<>(ldc));
    // beta 0 must not let NaN or infinity already in C reach the result.
    if (std::fabs(beta) <= SCALE_EPSILON)
        c = product;
    else
        c = c * beta + product;
}

template <>
Matrix<float>& Matrix<float>::BlasGemm(float alpha, const Matrix<float>& A, MatrixTrasposeType transA,
                                       const Matrix<float>& B, MatrixTrasposeType transB, float beta) {
    const std::size_t k = transA == NO_TRANS ? A.Cols() : A.Rows();
    eigen_cblas_sgemm(transA, transB, static_cast<int>(rows_), static_cast<int>(cols_), static_cast<int>(k), alpha,
                      A.pData(), static_cast<int>(A.Stride()), B.pData(), static_cast<int>(B.Stride()), beta, data_,
                      static_cast<int>(stride_));
    return *this;
}

}  // namespace TNet
