/*
 * Forwards the two matrix routines of the engine to BLAS: the matrix product goes to the
 * platform's version, the matrix-vector product straight to CBLAS.
 */
#include "dnn/internal/Blas.h"

#include <mutex>

#include "platform/accel/SerialBlas.h"

namespace dnn::internal {

void sgemm(CBLAS_ORDER order, CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, int m, int n, int k, float alpha,
           const float* a, int lda, const float* b, int ldb, float beta, float* c, int ldc) {
    accel::sgemm(order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void sgemv(CBLAS_ORDER order, CBLAS_TRANSPOSE trans, int m, int n, float alpha, const float* a, int lda, const float* x,
           int incX, float beta, float* y, int incY) {
    // Held until the routine returns, so that networks on other threads wait their turn.
    std::lock_guard<std::mutex> lock(accel::serialBlasLock());
    cblas_sgemv(order, trans, m, n, alpha, a, lda, x, incX, beta, y, incY);
}

}  // namespace dnn::internal
