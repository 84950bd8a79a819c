#include "platform/accel/SerialBlas.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace accel {

namespace {

// OpenBLAS 0.3.21's SkylakeX and Cooperlake kernels take a product of at most 100^3
// multiplications to a small-matrix kernel. In column-major terms its form without
// transposes runs C's rows in blocks of 16; 1 to 8 rows left over, with a depth K of at
// least 32, it copies their part of A into a buffer it mallocs and frees within the call.
// Its other forms, and the other kernels' small paths, allocate nothing.
constexpr double SMALL_PATH_MULTIPLICATIONS = 100.0 * 100.0 * 100.0;
constexpr int ROW_BLOCK = 16;
constexpr int MOST_COPIED_ROWS = 8;
constexpr int LEAST_COPIED_DEPTH = 32;

bool copiesLeftoverRows(int m, int n, int k) {
    const int leftover = m % ROW_BLOCK;
    return leftover >= 1 && leftover <= MOST_COPIED_ROWS && k >= LEAST_COPIED_DEPTH &&
           static_cast<double>(m) * n * k <= SMALL_PATH_MULTIPLICATIONS;
}

}  // namespace

std::mutex& serialBlasLock() {
    static std::mutex lock;
    return lock;
}

void sgemm(CBLAS_ORDER order, CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, int m, int n, int k, float alpha,
           const float* a, int lda, const float* b, int ldb, float beta, float* c, int ldc) {
    // A row-major product is the column-major C^T = B^T A^T, as OpenBLAS itself turns it.
    if (order == CblasRowMajor) {
        std::swap(m, n);
        std::swap(a, b);
        std::swap(lda, ldb);
        std::swap(transA, transB);
    }
    std::lock_guard<std::mutex> lock(serialBlasLock());
    if (transA != CblasNoTrans || transB != CblasNoTrans || !copiesLeftoverRows(m, n, k)) {
        cblas_sgemm(CblasColMajor, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
        return;
    }
    // The whole blocks in one product, the leftover rows in slices of K too shallow for
    // the copy, each slice added to C.
    const int blocked = m - m % ROW_BLOCK;
    if (blocked > 0)
        cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, blocked, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    const int slices = (k + LEAST_COPIED_DEPTH - 2) / (LEAST_COPIED_DEPTH - 1);
    const int depth = (k + slices - 1) / slices;
    float sliceBeta = beta;
    for (int from = 0; from < k; from += depth) {
        cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m - blocked, n, std::min(depth, k - from), alpha,
                    a + blocked + static_cast<std::ptrdiff_t>(from) * lda, lda, b + from, ldb, sliceBeta, c + blocked,
                    ldc);
        sliceBeta = 1.0f;
    }
}

}  // namespace accel
