#pragma once
// The BLAS routines of the engine (Debian's serial OpenBLAS: no threads).
// Networks run on their callers' threads, several at once: the matrix routines go
// through the wrappers below, under the process's one serial BLAS lock, the product
// through the platform's, which allocates on no kernel (platform/accel/SerialBlas.h);
// the vector routines use no work buffer and are called directly.

#include <cblas.h>

namespace dnn::internal {

void sgemm(CBLAS_ORDER order, CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, int m, int n, int k, float alpha,
           const float* a, int lda, const float* b, int ldb, float beta, float* c, int ldc);
void sgemv(CBLAS_ORDER order, CBLAS_TRANSPOSE trans, int m, int n, float alpha, const float* a, int lda, const float* x,
           int incX, float beta, float* y, int incY);

}  // namespace dnn::internal
