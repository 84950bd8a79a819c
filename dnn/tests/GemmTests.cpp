#include "dnn/Gemm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "dnn/Buffer.h"

namespace dnn {
namespace {

Buffer filled(int rows, int columns, std::uint32_t seed) {
    Buffer buffer(Dimensions{rows, columns}, DataType::FLOAT);
    float* values = buffer.as<float>();
    for (std::int64_t i = 0; i < buffer.elementCount(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        values[i] = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return buffer;
}

std::vector<float> product(const Buffer& a, const Buffer& b) {
    Buffer c(Dimensions{a.dims.dim(0), b.dims.dim(1)}, DataType::FLOAT);
    GEMMWithBiasAdd<float>(a, b, BLAS_ROW_MAJOR, BlasTranspose::NO_TRANS, BlasTranspose::NO_TRANS, &c, 1, nullptr,
                           nullptr);
    return {c.as<const float>(), c.as<const float>() + c.elementCount()};
}

// Networks run on their callers' threads, several at once (one per tracked face): products
// large enough for the BLAS to pack them into its work buffers stay right when computed
// side by side.
TEST(Gemm, ProductsOnSeveralThreadsAtOnceMatchTheProductOnOne) {
    constexpr int SIDE = 192;
    constexpr int THREADS = 6;
    constexpr int ROUNDS = 400;
    const Buffer a = filled(SIDE, SIDE, 1), b = filled(SIDE, SIDE, 2);
    const std::vector<float> expected = product(a, b);
    std::vector<int> wrong(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; ++round) {
                const std::vector<float> got = product(a, b);
                for (std::size_t i = 0; i < got.size(); ++i)
                    if (!(std::fabs(got[i] - expected[i]) <= 1e-4f)) {
                        ++wrong[static_cast<std::size_t>(t)];
                        break;
                    }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t << " of " << ROUNDS << " rounds";
}

}  // namespace
}  // namespace dnn
