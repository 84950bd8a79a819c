// The variational flow refinement against OpenCV's cv::VariationalRefinement
// on the same frames and start flow, alternately, at three sizes, on one
// thread and on OpenCV's default thread count.
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "bench/support/PairedRatio.h"
#include "src/OE/Features/DenseOpticalFlow/variational_refinement.h"

namespace {

const std::string DATA = "/usr/share/doc/opencv-doc/examples/data/";

// Args: width, height, threads (0: OpenCV's default).
void BM_VariationalRefinementVsOpenCV(benchmark::State& state) {
    const cv::Mat frame0 = cv::imread(DATA + "basketball1.png", cv::IMREAD_GRAYSCALE);
    const cv::Mat frame1 = cv::imread(DATA + "basketball2.png", cv::IMREAD_GRAYSCALE);
    if (frame0.empty() || frame1.empty()) {
        state.SkipWithError("opencv-doc example frames missing");
        return;
    }
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int defaultThreads = cv::getNumThreads();
    const int threads = state.range(2) == 0 ? defaultThreads : static_cast<int>(state.range(2));
    cv::Mat i0, i1;
    cv::resize(frame0, i0, size, 0, 0, cv::INTER_AREA);
    cv::resize(frame1, i1, size, 0, 0, cv::INTER_AREA);
    // A rough start: the frames' dominant motion is a small shift.
    const cv::Mat startU(size, CV_32F, cv::Scalar(0.5)), startV(size, CV_32F, cv::Scalar(0.0));

    auto ours = cv::optflow::createVariationalFlowRefinement();
    auto peer = cv::VariationalRefinement::create();
    cv::Mat u, v;
    cv::setNumThreads(threads);
    BenchSupport::runPaired(
        state,
        [&] {
            startU.copyTo(u);
            startV.copyTo(v);
            return BenchSupport::secondsOf([&] { ours->calcUV(i0, i1, u, v); });
        },
        [&] {
            startU.copyTo(u);
            startV.copyTo(v);
            return BenchSupport::secondsOf([&] { peer->calcUV(i0, i1, u, v); });
        });
    cv::setNumThreads(defaultThreads);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_VariationalRefinementVsOpenCV)
    ->Args({160, 120, 1})
    ->Args({320, 240, 1})
    ->Args({640, 480, 1})
    ->Args({160, 120, 0})
    ->Args({320, 240, 0})
    ->Args({640, 480, 0})
    ->UseManualTime();

}  // namespace
