// Order-2 projection of a 128x64 environment map: the table form against the
// same weighted sums through OpenCV (multiply by each basis map and the row
// weights, then cv::sum) and against the on-the-fly form, each alternately
// with the other.
#include <vector>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "bench/support/PairedRatio.h"
#include "src/OE/Light/SphericalHarmonics.h"

namespace {

// Projects one random environment map onto spherical harmonics in three ways and times the table
// form against each of the other two. The tables and the map are built once per benchmark, outside
// the timed lambdas, so the table form is measured without the cost of making its tables.
constexpr int WIDTH = 128;
constexpr int HEIGHT = 64;
constexpr int ORDER = 2;

// Holds the inputs in two shapes: `basis` and `weights` as the library takes them, and
// three-channel copies for OpenCV, whose multiply needs both operands to have the same number of
// channels.
struct Tables {
    Tables() {
        OE::Light::precomputeSH(ORDER, basis, WIDTH, HEIGHT);
        OE::Light::precomputeWeight(weights, WIDTH, HEIGHT);
        // A header over the memory of `weights`, not a copy, so the vector must already hold one
        // float per row (64) and must not be resized while the header is in use. The repeat below
        // makes a separate 128 x 64 map in which each row has a single weight.
        cv::Mat rowWeights(HEIGHT, 1, CV_32FC1, weights.data());
        const cv::Mat weightMap = cv::repeat(rowWeights, 1, WIDTH);
        const cv::Mat weightChannels[] = {weightMap, weightMap, weightMap};
        cv::merge(weightChannels, 3, weightMap3);
        for (const cv::Mat& entry : basis) {
            const cv::Mat channels[] = {entry, entry, entry};
            cv::Mat merged;
            cv::merge(channels, 3, merged);
            basis3.push_back(merged);
        }
        environment.create(HEIGHT, WIDTH, CV_32FC3);
        cv::RNG(5).fill(environment, cv::RNG::UNIFORM, 0.0, 1.0);
    }
    std::vector<cv::Mat> basis;
    std::vector<float> weights;
    cv::Mat weightMap3;
    std::vector<cv::Mat> basis3;
    cv::Mat environment;
};

// Coefficient k is, for each colour, the sum over the pixels of environment x weight x basis k.
// The weighting does not depend on k, so it is done once before the loop: K basis maps take K + 1
// multiplies instead of 2K.
void projectThroughOpenCv(const Tables& tables, std::vector<cv::Vec3f>& coefficients) {
    coefficients.resize(tables.basis3.size());
    cv::Mat weighted;
    cv::Mat product;
    cv::multiply(tables.environment, tables.weightMap3, weighted);
    for (size_t k = 0; k < tables.basis3.size(); ++k) {
        cv::multiply(weighted, tables.basis3[k], product);
        const cv::Scalar sum = cv::sum(product);
        // cv::sum gives doubles, so the narrowing to float comes after the adding up.
        coefficients[k] = cv::Vec3f(static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2]));
    }
}

void BM_TableProjectionVsOpenCvSums(benchmark::State& state) {
    cv::setNumThreads(1);
    const Tables tables;
    std::vector<cv::Vec3f> ours;
    // Lives across the rounds, so the resize in projectThroughOpenCv allocates in the first round
    // and finds the right size afterwards.
    std::vector<cv::Vec3f> reference;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                OE::Light::projectEnvironment(ORDER, tables.environment, ours, tables.basis, tables.weights);
                benchmark::DoNotOptimize(ours.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                projectThroughOpenCv(tables, reference);
                benchmark::DoNotOptimize(reference.data());
            });
        });
}
BENCHMARK(BM_TableProjectionVsOpenCvSums)->UseManualTime();

void BM_TableProjectionVsOnTheFly(benchmark::State& state) {
    const Tables tables;
    std::vector<cv::Vec3f> ours;
    std::vector<cv::Vec3f> reference;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                OE::Light::projectEnvironment(ORDER, tables.environment, ours, tables.basis, tables.weights);
                benchmark::DoNotOptimize(ours.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // This call is given no basis or weights, so whatever it needs of them is worked
                // out within the timed round. From `tables` it takes just the environment, the
                // same one the table form reads.
                OE::Light::projectEnvironment(ORDER, tables.environment, reference);
                benchmark::DoNotOptimize(reference.data());
            });
        });
}
BENCHMARK(BM_TableProjectionVsOnTheFly)->UseManualTime();

}  // namespace
