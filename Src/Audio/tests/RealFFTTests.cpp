/*
 * Checks the real-input transform against FFTW, and the overlapping short-time frames that are run
 * through it. resize takes half a frame, so frames of N samples need resize(N / 2), and forward
 * then fills N complex bins. In the framing test every sample goes through push; when a frame is
 * due, it passes through analysis, forward, inverse and synthesis before the next sample is
 * pushed. The geometry is set before the first push.
 */
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Src/Audio/AudioChain/RealFFT.h"
#include "Src/Audio/AudioChain/ShortTimeFrames.h"

namespace BV::AudioChain {
namespace {

// A fixed seed repeats the same noise from run to run, so a failing bin or sample can be
// reproduced.
std::vector<float> noise(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (float& sample : samples)
        sample = value(random);
    return samples;
}

TEST(RealFFTTest, ResizesToThePowerOfTwoAndKeepsThePlanForTheSameSize) {
    RealFFT fft;
    struct Case {
        int requested;
        int half;
    };
    // One transform goes through all rows, so it shrinks as well as grows. Requests round up to a
    // power of two, 513 to 1024, and 0 and 1 both end at the floor of 2.
    for (const Case& c : std::vector<Case>{{1000, 1024}, {512, 512}, {513, 1024}, {8, 8}, {1, 2}, {0, 2}}) {
        fft.resize(c.requested);
        EXPECT_EQ(fft.halfSize(), c.half) << c.requested;
    }
    fft.resize(512);
    const auto* plan = fft.plan();
    fft.resize(512);
    // 300 rounds up to 512, the size already held, so the plan's address must not change.
    fft.resize(300);
    EXPECT_EQ(fft.plan(), plan);
}

TEST(RealFFTTest, OnesGiveOnlyTheZeroBin) {
    RealFFT fft;
    fft.resize(32);
    const std::vector<float> ones(64, 1.0f);
    std::vector<Complex_t> spectrum(64);
    fft.forward(ones.data(), spectrum.data());
    // The zero bin is the plain sum of the 64 ones: forward applies no scaling.
    EXPECT_NEAR(spectrum[0].re, 64.0f, 1e-4);
    for (std::size_t i = 0; i < spectrum.size(); ++i) {
        EXPECT_NEAR(spectrum[i].im, 0.0f, 1e-4) << i;
        if (i > 0) {
            EXPECT_NEAR(spectrum[i].re, 0.0f, 1e-4) << i;
        }
    }
}

TEST(RealFFTTest, MatchesFFTWAndInvertsForEverySize) {
    for (int n = 16; n <= 2048; n *= 2) {
        const auto frame = noise(n, static_cast<unsigned>(n));
        RealFFT fft;
        fft.resize(n / 2);
        std::vector<Complex_t> spectrum(static_cast<std::size_t>(n));
        fft.forward(frame.data(), spectrum.data());

        std::vector<float> in(frame);
        // A real-input FFTW plan writes only n / 2 + 1 bins, 9 for n = 16; the mirrored rest is
        // checked separately below.
        auto* reference = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (n / 2 + 1)));
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), reference, FFTW_ESTIMATE);
        fftwf_execute(plan);
        // The tolerance scales with the largest bin, because rounding error follows the size of
        // the whole frame and a near-zero bin has no useful relative error.
        double largest = 0;
        for (int k = 0; k <= n / 2; ++k)
            largest = std::max(largest, std::hypot(double{reference[k][0]}, double{reference[k][1]}));
        for (int k = 0; k <= n / 2; ++k) {
            const auto bin = static_cast<std::size_t>(k);
            ASSERT_NEAR(spectrum[bin].re, reference[k][0], 1e-5 * largest) << n << " bin " << k;
            ASSERT_NEAR(spectrum[bin].im, reference[k][1], 1e-5 * largest) << n << " bin " << k;
        }
        fftwf_destroy_plan(plan);
        fftwf_free(reference);
        // The upper bins must be exact conjugates of the lower ones. At i = n / 2 a bin is
        // compared with itself, which forces its imaginary part to zero.
        for (int i = 1; i < n; ++i) {
            const auto low = static_cast<std::size_t>(i);
            const auto high = static_cast<std::size_t>(n - i);
            ASSERT_EQ(spectrum[high].re, spectrum[low].re) << n << " " << i;
            ASSERT_EQ(spectrum[high].im, -spectrum[low].im) << n << " " << i;
        }

        std::vector<float> back(static_cast<std::size_t>(n));
        // inverse carries the whole 1 / n scaling, so the frame returns at its own level.
        fft.inverse(spectrum.data(), back.data());
        for (std::size_t i = 0; i < back.size(); ++i)
            ASSERT_NEAR(back[i], frame[i], 1e-5) << n << " sample " << i;
    }
}

TEST(ShortTimeFramesTest, AnUnchangedSpectrumComesBackNSamplesLateAtUnity) {
    constexpr int N = 1024;
    auto geometry = std::make_unique<ShortTimeFrames::Geometry>();
    auto stores = std::make_unique<ShortTimeFrames::Stores>();
    ShortTimeFrames::setGeometry(*geometry, N, N / 4);
    RealFFT fft;
    fft.resize(N / 2);
    std::vector<float> frame(N);
    std::vector<Complex_t> spectrum(N);
    const auto input = noise(8 * N, 11);
    std::vector<float> output(input.size());
    std::int32_t position = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (ShortTimeFrames::push(*geometry, *stores, position, input[i], output[i])) {
            ShortTimeFrames::analysis(*geometry, *stores, frame.data());
            fft.forward(frame.data(), spectrum.data());
            fft.inverse(spectrum.data(), frame.data());
            ShortTimeFrames::synthesis(*geometry, *stores, frame.data());
        }
    }
    for (int i = 0; i < N; ++i)
        ASSERT_EQ(output[static_cast<std::size_t>(i)], 0.0f) << i;
    // Four frames overlap from 2N on.
    for (std::size_t i = 2 * N; i < output.size(); ++i)
        ASSERT_NEAR(output[i], input[i - N], 1e-5) << i;
}

TEST(ShortTimeFramesGeometryTest, HopStaysAtLeastOneSample) {
    auto geometry = std::make_unique<ShortTimeFrames::Geometry>();
    struct Case {
        int size, requested, hop;
    };
    // A hop of 0 would never move the frame on, so it is raised to 1; 40 is cut to the frame size
    // of 16, which leaves keep at 0.
    for (const Case& c : std::vector<Case>{{1024, 256, 256}, {16, 0, 1}, {16, -3, 1}, {16, 40, 16}}) {
        ShortTimeFrames::setGeometry(*geometry, c.size, c.requested);
        EXPECT_EQ(geometry->hop, c.hop) << c.size << "/" << c.requested;
        EXPECT_EQ(geometry->keep, c.size - c.hop);
    }
}

}  // namespace
}  // namespace BV::AudioChain
