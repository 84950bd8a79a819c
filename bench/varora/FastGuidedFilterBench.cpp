// The fast guided filter on a 720p guide and mask against OpenCV's guided
// filter at full resolution, each alternately with the other.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>

#include "bench/support/PairedRatio.h"
#include "src/OE/fast-guided-filter/FastGuidedFilter.h"

namespace {

// Smooths one white disc mask along one blurred-noise guide with two guided filters in turn and
// compares their times, not their outputs. The inputs are made once and shared by both sides.
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

void BM_FastGuidedFilterVsFullGuidedFilter(benchmark::State& state) {
    // Keeps OpenCV's own parallel loops on one thread; the setting is process-wide.
    cv::setNumThreads(1);
    cv::Mat guide(HEIGHT, WIDTH, CV_8UC1);
    cv::RNG(3).fill(guide, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(guide, guide, cv::Size(9, 9), 0);
    cv::Mat mask = cv::Mat::zeros(HEIGHT, WIDTH, CV_8UC1);
    cv::circle(mask, {WIDTH / 2, HEIGHT / 2}, HEIGHT / 3, cv::Scalar(255), cv::FILLED);
    FastGuidedFilter::FastGuidedFilter filter(WIDTH, HEIGHT, 15, 6.5025, 4, 1, CV_32F);
    cv::Mat output(HEIGHT, WIDTH, CV_8UC1);
    cv::Mat reference;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                // Done again in every round because the baseline call also starts from the raw
                // guide. Moving it out would leave part of the filter's work untimed.
                filter.ProcessGuideImage(guide);
                filter.Filter(mask, output);
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] { cv::ximgproc::guidedFilter(guide, mask, reference, 15, 6.5025); });
        });
}
BENCHMARK(BM_FastGuidedFilterVsFullGuidedFilter)->UseManualTime();

}  // namespace
