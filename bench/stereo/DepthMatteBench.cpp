// The depth filters system's matte of a 1280 x 720 colour frame with a
// 320 x 180 depth map (focus search, up-scaling, guided refinement) against
// one OpenCV contrib guided filter of the same matte, run alternately.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "bench/support/PairedRatio.h"
#include "src/PellinCV/Depth/DepthFilters/DepthFiltersSystem.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace {

void BM_DepthMatte(benchmark::State& state) {
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logINFO;
    cv::Mat colour(720, 1280, CV_8UC3), small;
    cv::randu(colour, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::GaussianBlur(colour, colour, cv::Size(9, 9), 3.0);
    cv::resize(colour, small, {320, 180}, 0, 0, cv::INTER_AREA);
    cv::Mat depth(180, 320, CV_32F, cv::Scalar(4000.0f));
    depth(cv::Rect(40, 20, 240, 140)).setTo(1500.0f);
    const cv::Mat confidence(depth.size(), CV_32F, cv::Scalar(1.0f));
    PellinCV::DepthFilters::System system;
    cv::Mat matte, baseline;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                benchmark::DoNotOptimize(system.setInput(PellinCV::DepthFilters::BokehHighQuality, false, depth,
                                                         confidence, colour, small, 300.0f, "", matte));
            });
        },
        [&] {
            const cv::Mat source = matte.empty() ? cv::Mat(colour.size(), CV_32F, cv::Scalar(0.5f)) : matte;
            return BenchSupport::secondsOf(
                [&] { cv::ximgproc::guidedFilter(colour, source, baseline, 3, 655.36, -1); });
        });
}
BENCHMARK(BM_DepthMatte)->UseManualTime()->Iterations(6);

}  // namespace
