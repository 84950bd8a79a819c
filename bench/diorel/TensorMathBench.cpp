// Scripts' tensor math against raw baselines run alternately in one benchmark (see
// PairedRatio.h): the sliding-window minimum of a 15 x 15 window on 256 x 256 against a
// brute-force scan and against cv::erode (values only), soft-max and broadcast addition
// against Eigen expressions.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include <Eigen/Core>
#include <opencv2/imgproc.hpp>

#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Features/NN/Common/TensorMathJS.h"

namespace {
using BV::Diorel::Features::NN::Common::TensorMathJS;

// Pairs each TensorMathJS function with a hand-written or library version of the same job. A
// benchmark prepares its input, output buffers and matrix views first, then passes runPaired two
// lambdas that work on the same input and return the seconds taken, so allocation of those buffers
// stays outside the timed part. The last argument of runPaired is the number of input elements in
// a pass. UseManualTime on the registrations makes the library take the reported times and not its
// own clock.
constexpr int SIDE = 256;
constexpr int WINDOW = 15;

// The seed is fixed, so each call restarts the same sequence: runs are comparable, and a shorter
// array equals the start of a longer one.
std::vector<float> randomValues(std::size_t n) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-5.0f, 5.0f);
    std::vector<float> out(n);
    for (float& v : out)
        v = value(random);
    return out;
}

void BM_MinInSlideWindowAgainstBruteForce(benchmark::State& state) {
    const std::vector<float> input = randomValues(SIDE * SIDE);
    // The results are flat indices into input, not values. Both arrays have one entry per input
    // element, although only 242 x 242 windows fit, so the brute-force side leaves its last 14
    // rows and columns at zero.
    std::vector<std::uint32_t> out(input.size()), brute(input.size());
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                TensorMathJS::minInSlideWindow(input, {SIDE, SIDE, 1}, {WINDOW, WINDOW, 1}, out);
                benchmark::DoNotOptimize(out.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // Only windows that lie wholly inside are scanned: the last start is 256 - 15 =
                // 241.
                for (int y = 0; y + WINDOW <= SIDE; ++y)
                    for (int x = 0; x + WINDOW <= SIDE; ++x) {
                        std::uint32_t best = static_cast<std::uint32_t>(y * SIDE + x);
                        for (int j = 0; j < WINDOW; ++j)
                            for (int i = 0; i < WINDOW; ++i) {
                                const auto k = static_cast<std::uint32_t>((y + j) * SIDE + x + i);
                                // The strict comparison keeps the first of equal minima in row
                                // order.
                                if (input[best] > input[k])
                                    best = k;
                            }
                        // The answer is filed under the window's top-left corner, not its centre.
                        brute[static_cast<std::size_t>(y * SIDE + x)] = best;
                    }
                benchmark::DoNotOptimize(brute.data());
            });
        },
        SIDE * SIDE);
}
BENCHMARK(BM_MinInSlideWindowAgainstBruteForce)->UseManualTime();

void BM_MinInSlideWindowAgainstErode(benchmark::State& state) {
    std::vector<float> input = randomValues(SIDE * SIDE);
    std::vector<std::uint32_t> out(input.size());
    // The Mat wraps the vector's memory without copying, so input must outlive it. Its constructor
    // takes a non-const pointer, which is why input is not const here.
    const cv::Mat image(SIDE, SIDE, CV_32F, input.data());
    const cv::Mat kernel = cv::Mat::ones(WINDOW, WINDOW, CV_8U);
    cv::Mat eroded;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                TensorMathJS::minInSlideWindow(input, {SIDE, SIDE, 1}, {WINDOW, WINDOW, 1}, out);
                benchmark::DoNotOptimize(out.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // Anchor (0, 0) makes pixel (x, y) cover x to x + 14 and y to y + 14, the top-left
                // convention of the brute-force scan. The default border value never wins a
                // minimum, so windows over the edge use just the pixels inside. The first call
                // allocates eroded and later ones reuse it.
                cv::erode(image, eroded, kernel, cv::Point(0, 0));
                benchmark::DoNotOptimize(eroded.data);
            });
        },
        SIDE * SIDE);
}
BENCHMARK(BM_MinInSlideWindowAgainstErode)->UseManualTime();

void BM_SoftMaxAgainstEigen(benchmark::State& state) {
    constexpr int POSITIONS = 64 * 64, CHANNELS = 8;
    const std::vector<float> input = randomValues(POSITIONS * CHANNELS);
    std::vector<float> out(input.size());
    using Map = Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>;
    // One row per position and one column per channel, viewed in place.
    const Map in(input.data(), POSITIONS, CHANNELS);
    Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> reference(POSITIONS, CHANNELS);
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                TensorMathJS::softMax(input, {64, 64, CHANNELS}, out);
                benchmark::DoNotOptimize(out.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // Soft-max runs down each column, over the positions of one channel. Subtracting
                // the maximum first keeps every exponent at or below 0, so exp cannot overflow: 5
                // and 3 become 0 and -2, then 1 and 0.135, and after division by 1.135 they are
                // 0.881 and 0.119.
                const Eigen::RowVectorXf maxima = in.colwise().maxCoeff();
                reference = (in.rowwise() - maxima).array().exp().matrix();
                // The sums must be a real vector and not a lazy expression, since the next line
                // overwrites the matrix they are taken from.
                const Eigen::RowVectorXf sums = reference.colwise().sum();
                reference.array().rowwise() /= sums.array();
                benchmark::DoNotOptimize(reference.data());
            });
        },
        POSITIONS * CHANNELS);
}
BENCHMARK(BM_SoftMaxAgainstEigen)->UseManualTime();

void BM_AddTensorsBroadcastAgainstEigen(benchmark::State& state) {
    constexpr int POSITIONS = 128 * 128, CHANNELS = 4;
    const std::vector<float> a = randomValues(POSITIONS * CHANNELS), b = randomValues(CHANNELS);
    std::vector<float> out(a.size());
    using Map = Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, CHANNELS, Eigen::RowMajor>>;
    const Map in(a.data(), POSITIONS, CHANNELS);
    // The four values of b as a single row, which the baseline adds to each of the 16,384 rows of
    // a. CHANNELS is part of the type, so Eigen knows the row width at compile time.
    const Eigen::Map<const Eigen::Matrix<float, 1, CHANNELS>> row(b.data());
    Eigen::Matrix<float, Eigen::Dynamic, CHANNELS, Eigen::RowMajor> reference(POSITIONS, CHANNELS);
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                TensorMathJS::addTensors(a, {128, 128, CHANNELS}, b, {1, 1, CHANNELS}, out);
                benchmark::DoNotOptimize(out.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                reference = in.rowwise() + row;
                benchmark::DoNotOptimize(reference.data());
            });
        },
        POSITIONS * CHANNELS);
}
BENCHMARK(BM_AddTensorsBroadcastAgainstEigen)->UseManualTime();

}  // namespace
