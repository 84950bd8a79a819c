/*
 * Multiplies two float matrices through BLAS, then has Math::Plus broadcast an optional bias into
 * the product. The sizes come from the first two dimensions of A and B, and C must already have
 * room for M x N floats, since nothing is allocated here.
 */
#include "dnn/Gemm.h"

#include "dnn/Math.h"
#include "dnn/internal/Blas.h"

namespace dnn {

template <>
void GEMMWithBiasAdd<float>(const Buffer& A, const Buffer& B, BlasOrder order, int transA, int transB, Buffer* C,
                            int axis, Workspace* workspace, Buffer* bias, bool, bool) {
    const bool a = (order == BLAS_ROW_MAJOR && transA == BlasTranspose::NO_TRANS) ||
                   (order == BLAS_COL_MAJOR && transA == BlasTranspose::TRANS);
    const bool b = (order == BLAS_ROW_MAJOR && transB == BlasTranspose::NO_TRANS) ||
                   (order == BLAS_COL_MAJOR && transB == BlasTranspose::TRANS);
    const int M = a ? A.dims.dim(0) : A.dims.dim(1);
    const int K = a ? A.dims.dim(1) : A.dims.dim(0);
    const int N = b ? B.dims.dim(1) : B.dims.dim(0);
    const int lda = A.dims.dim(1);
    const int ldb = b ? N : K;
    const int ldc = order == BLAS_ROW_MAJOR ? N : M;
    internal::sgemm(static_cast<CBLAS_ORDER>(order), static_cast<CBLAS_TRANSPOSE>(transA),
                    static_cast<CBLAS_TRANSPOSE>(transB), M, N, K, 1.0f, A.as<const float>(), lda, B.as<const float>(),
                    ldb, 0.0f, C->as<float>(), ldc);
    if (bias) {
        const Dimensions saved = C->dims;
        // The leading 1 makes Plus treat the product as one block: 2 x 5 becomes {1, 2, 1, 5}, and
        // at axis -1 a {1, 5} bias is added to both rows.
        C->dims = Dimensions{1, saved.dim(0), 1, saved.dim(1)};
        try {
            Math::Plus<float>(*bias, axis, C, workspace);
        } catch (...) {
            C->dims = saved;
            throw;
        }
        C->dims = saved;
    }
}

}  // namespace dnn
