/*
 * Checks the complex and real transforms against a direct double-precision evaluation of their
 * defining sums. A repeatable input goes through both the transform and the reference, and each
 * bin is compared with a tolerance scaled to the largest one. A further test builds and destroys
 * transforms on several threads at once, where planning has to be serialised.
 */
#include "platform/accel/ComplexFourier.h"
#include "platform/accel/RealFourier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Reference sum over m interleaved pairs, with sign -1 for forward and 1 for backward. It takes
// m^2 terms, about a million for m = 1024. The phase is multiplied in double from the left, so k
// times n is never an int product.
std::vector<std::complex<double>> dft(const float* x, int m, int sign) {
    std::vector<std::complex<double>> out(static_cast<std::size_t>(m));
    for (int k = 0; k < m; ++k)
        for (int n = 0; n < m; ++n)
            out[static_cast<std::size_t>(k)] += std::complex<double>(x[2 * n], x[2 * n + 1]) *
                                                std::polar(1.0, sign * 2.0 * M_PI * static_cast<double>(k) * n / m);
    return out;
}

// A fixed formula instead of random numbers, so a failure repeats.
std::vector<float> seeded(int floats) {
    std::vector<float> v(static_cast<std::size_t>(floats));
    for (int i = 0; i < floats; ++i)
        v[static_cast<std::size_t>(i)] = std::sin(0.7f * static_cast<float>(i)) + 0.1f * static_cast<float>(i % 5);
    return v;
}

TEST(ComplexFourierTest, BothDirectionsMatchTheSumsOnAnyArrays) {
    // Every point count shape FFTW plans differently, arrays of the plan's
    // alignment and one float off it, and in place.
    for (const int m : {1, 2, 3, 8, 12, 64, 1024}) {
        accel::ComplexFourier transform(m);
        EXPECT_EQ(transform.points(), m);
        const std::vector<float> input = seeded(2 * m);
        for (const int sign : {-1, 1}) {
            const auto expected = dft(input.data(), m, sign);
            // Rounding error in a bin follows the size of the whole transform, so one that cancels
            // to near 0 cannot be held to a relative error of its own. Starting at 1 keeps the
            // tolerance at 2e-6 or more.
            double largest = 1;
            for (const auto& v : expected)
                largest = std::fmax(largest, std::abs(v));
            std::vector<float> in(2 * m + 1), out(2 * m + 1);
            for (const int shift : {0, 1}) {
                for (const bool inPlace : {false, true}) {
                    // Copied afresh in every pass because an in-place run leaves its output in the
                    // input.
                    std::memcpy(in.data() + shift, input.data(), input.size() * sizeof(float));
                    float* target = inPlace ? in.data() + shift : out.data() + shift;
                    if (sign < 0)
                        transform.forward(in.data() + shift, target);
                    else
                        transform.backward(in.data() + shift, target);
                    for (int k = 0; k < m; ++k) {
                        const auto& e = expected[static_cast<std::size_t>(k)];
                        ASSERT_NEAR(target[2 * k], e.real(), 2e-6 * largest) << m << " " << sign << " " << k;
                        ASSERT_NEAR(target[2 * k + 1], e.imag(), 2e-6 * largest) << m << " " << sign << " " << k;
                    }
                    if (!inPlace) {
                        EXPECT_EQ(std::memcmp(in.data() + shift, input.data(), input.size() * sizeof(float)), 0);
                    }
                }
            }
        }
    }
}

TEST(RealFourierTest, BinsUpToTheMiddleMatchTheSumsOnAnyArrays) {
    for (const int n : {2, 4, 6, 16, 30, 2048}) {
        accel::RealFourier transform(n);
        EXPECT_EQ(transform.points(), n);
        const std::vector<float> samples = seeded(n);
        std::vector<float> complexSamples(static_cast<std::size_t>(2 * n));
        for (int i = 0; i < n; ++i)
            complexSamples[static_cast<std::size_t>(2 * i)] = samples[static_cast<std::size_t>(i)];
        const auto expected = dft(complexSamples.data(), n, -1);
        double largest = 1;
        for (const auto& v : expected)
            largest = std::fmax(largest, std::abs(v));
        for (const int shift : {0, 1}) {
            // Bins 0 to n/2 take n + 2 floats, plus one for the shift: for n = 6, four bins fill 8
            // of the 9.
            std::vector<float> in(static_cast<std::size_t>(n + 1)), bins(static_cast<std::size_t>(n + 3));
            std::memcpy(in.data() + shift, samples.data(), samples.size() * sizeof(float));
            transform.forward(in.data() + shift, bins.data() + shift);
            // For real input the bins above n/2 are conjugates of these, so the transform leaves
            // them out.
            for (int k = 0; k <= n / 2; ++k) {
                const auto& e = expected[static_cast<std::size_t>(k)];
                ASSERT_NEAR(bins[static_cast<std::size_t>(2 * k + shift)], e.real(), 2e-6 * largest) << n << " " << k;
                ASSERT_NEAR(bins[static_cast<std::size_t>(2 * k + 1 + shift)], e.imag(), 2e-6 * largest)
                    << n << " " << k;
            }
            EXPECT_EQ(std::memcmp(in.data() + shift, samples.data(), samples.size() * sizeof(float)), 0);
        }
    }
}

TEST(ComplexFourierTest, PlansMadeOnManyThreadsAtOnceAllWork) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    // Each thread writes only its own element of wrong, so no lock is needed; t is copied because
    // the loop goes on changing it.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < 20; ++round) {
                // 16, 32, 64 or 128 points, each size used by two threads.
                const int m = 16 << (t % 4);
                accel::ComplexFourier transform(m);
                std::vector<float> ones(static_cast<std::size_t>(2 * m)), out(ones.size());
                for (int n = 0; n < m; ++n)
                    ones[static_cast<std::size_t>(2 * n)] = 1.0f;
                transform.forward(ones.data(), out.data());
                // With every input 1 + 0i, bin 0 is the sum of m ones and must equal m; a miss
                // adds 1.
                wrong[static_cast<std::size_t>(t)] += std::fabs(out[0] - static_cast<float>(m)) > 1e-3f;
            }
        });
    // The counts may be read only after every thread has finished.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
