#include "platform/accel/SerialBlas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

#include "testing/allocation/AllocationCounter.h"

namespace {

struct Product {
    CBLAS_ORDER order;
    CBLAS_TRANSPOSE transA;
    CBLAS_TRANSPOSE transB;
    int m;
    int n;
    int k;
    float alpha;
    float beta;
};

std::vector<float> seeded(std::size_t floats, int seed) {
    std::vector<float> v(floats);
    for (std::size_t i = 0; i < floats; ++i)
        v[i] = std::sin(0.37f * static_cast<float>(i) + static_cast<float>(seed)) * 0.5f;
    return v;
}

// Element (row, column) of a matrix of `rows` x `columns` as op() sees it.
float at(const std::vector<float>& x, CBLAS_ORDER order, CBLAS_TRANSPOSE trans, int ld, int row, int column) {
    if (trans != CblasNoTrans)
        std::swap(row, column);
    const std::size_t i = order == CblasRowMajor ? static_cast<std::size_t>(row) * ld + column
                                                 : static_cast<std::size_t>(column) * ld + row;
    return x[i];
}

// Whatever the kernel OpenBLAS chose (the test command also runs this under
// OPENBLAS_CORETYPE=SkylakeX, whose small-matrix kernel mallocs for the leftover rows of
// a block of 16 at a depth of 32 or more), a product allocates nothing and makes the sums.
TEST(SerialBlasTest, ProductsMakeTheirSumsWithoutAllocatingOnAnyKernel) {
    const Product products[] = {
        // Column-major rows of C: 1 to 8 left after blocks of 16, at depths about 32.
        {CblasColMajor, CblasNoTrans, CblasNoTrans, 1, 1, 288, 1.0f, 0.0f},
        {CblasColMajor, CblasNoTrans, CblasNoTrans, 8, 40, 32, 1.0f, 0.0f},
        {CblasColMajor, CblasNoTrans, CblasNoTrans, 8, 40, 31, 1.0f, 0.0f},
        {CblasColMajor, CblasNoTrans, CblasNoTrans, 9, 40, 64, 1.0f, 0.0f},
        {CblasColMajor, CblasNoTrans, CblasNoTrans, 17, 12, 63, 0.5f, 1.0f},
        {CblasColMajor, CblasNoTrans, CblasNoTrans, 40, 3, 100, -1.0f, 1.0f},
        // Row-major: the rows that count are C's columns.
        {CblasRowMajor, CblasNoTrans, CblasNoTrans, 1, 24, 96, 1.0f, 0.0f},
        {CblasRowMajor, CblasNoTrans, CblasNoTrans, 300, 5, 33, 1.0f, 0.0f},
        {CblasRowMajor, CblasNoTrans, CblasNoTrans, 7, 1, 1000, -1.0f, 1.0f},
        // Near the small path's bound of 100^3 multiplications, and past it.
        {CblasRowMajor, CblasNoTrans, CblasNoTrans, 200, 20, 250, 1.0f, 0.0f},
        {CblasRowMajor, CblasNoTrans, CblasNoTrans, 250, 20, 250, 1.0f, 0.0f},
        // Transposed forms go to OpenBLAS as they are.
        {CblasRowMajor, CblasNoTrans, CblasTrans, 6, 4, 64, 1.0f, 0.0f},
        {CblasColMajor, CblasTrans, CblasNoTrans, 4, 6, 64, 1.0f, 1.0f},
    };
    for (const Product& p : products) {
        SCOPED_TRACE(testing::Message() << (p.order == CblasRowMajor ? "row" : "column") << "-major "
                                        << (p.transA == CblasNoTrans ? 'N' : 'T')
                                        << (p.transB == CblasNoTrans ? 'N' : 'T') << " m " << p.m << " n " << p.n
                                        << " k " << p.k << " alpha " << p.alpha << " beta " << p.beta);
        const bool row = p.order == CblasRowMajor;
        // Leading dimensions with room beside each matrix, so a slice read from the wrong
        // place reads other numbers.
        const int aRows = p.transA == CblasNoTrans ? p.m : p.k;
        const int aColumns = p.transA == CblasNoTrans ? p.k : p.m;
        const int bRows = p.transB == CblasNoTrans ? p.k : p.n;
        const int bColumns = p.transB == CblasNoTrans ? p.n : p.k;
        const int lda = (row ? aColumns : aRows) + 3;
        const int ldb = (row ? bColumns : bRows) + 2;
        const int ldc = (row ? p.n : p.m) + 1;
        const std::vector<float> a = seeded(static_cast<std::size_t>(lda) * (row ? aRows : aColumns), 1);
        const std::vector<float> b = seeded(static_cast<std::size_t>(ldb) * (row ? bRows : bColumns), 2);
        const std::vector<float> before = seeded(static_cast<std::size_t>(ldc) * (row ? p.m : p.n), 3);
        std::vector<float> c = before;
        accel::sgemm(p.order, p.transA, p.transB, p.m, p.n, p.k, p.alpha, a.data(), lda, b.data(), ldb, p.beta,
                     c.data(), ldc);
        for (int i = 0; i < p.m; ++i)
            for (int j = 0; j < p.n; ++j) {
                double sum = 0.0;
                double magnitude = 0.0;
                for (int l = 0; l < p.k; ++l) {
                    const double term =
                        static_cast<double>(at(a, p.order, p.transA, lda, i, l)) * at(b, p.order, p.transB, ldb, l, j);
                    sum += term;
                    magnitude += std::abs(term);
                }
                const std::size_t e =
                    row ? static_cast<std::size_t>(i) * ldc + j : static_cast<std::size_t>(j) * ldc + i;
                const double expected = p.alpha * sum + p.beta * static_cast<double>(before[e]);
                ASSERT_NEAR(c[e], expected, 1e-5 * (magnitude + 1.0)) << "at " << i << ", " << j;
            }
        // The padding beside C is left alone.
        const std::size_t kept = static_cast<std::size_t>(row ? p.n : p.m);
        for (std::size_t e = 0; e < c.size(); ++e) {
            if (e % static_cast<std::size_t>(ldc) >= kept) {
                ASSERT_EQ(c[e], before[e]) << "padding at " << e;
            }
        }
        EXPECT_EQ(QuorTesting::allocationsOf([&] {
                      accel::sgemm(p.order, p.transA, p.transB, p.m, p.n, p.k, p.alpha, a.data(), lda, b.data(), ldb,
                                   p.beta, c.data(), ldc);
                  }),
                  0u);
    }
}

}  // namespace
