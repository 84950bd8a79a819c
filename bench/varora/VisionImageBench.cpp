// The vision core's pyramid and blur, each against the OpenCV call that does
// the nearest job, run alternately in one benchmark.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/OE/Image/ImageConversions.h"
#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/Image/ImagePyramid.h"

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int LEVELS = 5;

// The vision core's functions run on the caller's thread; so does OpenCV here.
[[maybe_unused]] const bool singleThreadedOpenCV = [] {
    cv::setNumThreads(1);
    return true;
}();

void fillRandom(OE::Image<unsigned char, 1>& image) { cv::randu(OE::OpenCVImage(image), 0, 256); }

// The pyramid's update against one OpenCV call per level into matrices
// allocated once, as the pyramid's levels are.
template <class Baseline>
void pyramidAgainst(benchmark::State& state, OE::ImagePyramid::FilterType filter, Baseline baseline) {
    OE::ImagePyramid pyramid(WIDTH, HEIGHT, LEVELS, filter);
    fillRandom(pyramid.GetLevelImage(0));
    std::vector<cv::Mat> levels{OE::OpenCVImage(pyramid.GetLevelImage(0)).clone()};
    for (int level = 1; level < LEVELS; ++level) {
        const auto& image = pyramid.GetLevelImage(level);
        levels.emplace_back(image.height, image.width, CV_8UC1);
    }
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { pyramid.Update(); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int level = 1; level < LEVELS; ++level)
                    baseline(levels[level - 1], levels[level]);
            });
        });
}

void BM_PyramidBox2x2VsResizeArea(benchmark::State& state) {
    pyramidAgainst(state, OE::ImagePyramid::Box2x2, [](const cv::Mat& finer, cv::Mat& coarser) {
        cv::resize(finer, coarser, coarser.size(), 0, 0, cv::INTER_AREA);
    });
}
BENCHMARK(BM_PyramidBox2x2VsResizeArea)->UseManualTime();

void BM_PyramidGaussianVsPyrDown(benchmark::State& state) {
    pyramidAgainst(state, OE::ImagePyramid::Gaussian, [](const cv::Mat& finer, cv::Mat& coarser) {
        // pyrDown wants the rounded-up half size; our levels are even and at most half.
        cv::Mat half;
        cv::pyrDown(finer, half, cv::Size((finer.cols + 1) / 2, (finer.rows + 1) / 2), cv::BORDER_REPLICATE);
        half(cv::Rect(0, 0, coarser.cols, coarser.rows)).copyTo(coarser);
    });
}
BENCHMARK(BM_PyramidGaussianVsPyrDown)->UseManualTime();

void BM_GaussianBlurVsOpenCV(benchmark::State& state) {
    OE::Image<unsigned char, 1> source(WIDTH, HEIGHT);
    fillRandom(source);
    OE::Image<unsigned char, 1> blurred(WIDTH, HEIGHT);
    const cv::Mat view = OE::OpenCVImage(source);
    cv::Mat reference(HEIGHT, WIDTH, CV_8UC1);
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { OE::ImageGaussianBlur(source, blurred); }); },
        [&] {
            return BenchSupport::secondsOf(
                [&] { cv::GaussianBlur(view, reference, cv::Size(5, 5), 0, 0, cv::BORDER_REPLICATE); });
        });
}
BENCHMARK(BM_GaussianBlurVsOpenCV)->UseManualTime();

}  // namespace
