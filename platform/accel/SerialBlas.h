#pragma once
// Debian's serial OpenBLAS hands its matrix routines (gemm, gemv) work buffers from one
// table it does not lock: two callers at once can be given the same buffer and overwrite
// each other's packed panels, so a product comes out wrong. Every caller in the process
// that may run beside another (the inference engine's layers, the tracking graphs) makes
// those calls under this one lock; the vector routines use no work buffer.

#include <cblas.h>

#include <mutex>

namespace accel {

std::mutex& serialBlasLock();

// cblas_sgemm under serialBlasLock(), with no heap allocation whichever kernels OpenBLAS
// chose for the processor: the products its AVX-512 kernels would hand to a small-matrix
// path that mallocs on every call are made as a few products that path does not allocate
// for (the same sums, added in another order).
void sgemm(CBLAS_ORDER order, CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, int m, int n, int k, float alpha,
           const float* a, int lda, const float* b, int ldb, float beta, float* c, int ldc);

}  // namespace accel
