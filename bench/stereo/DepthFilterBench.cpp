// The filter module's two-sided chain at level 0 of a 1280 x 960 pair against
// OpenCV's fast global smoother plus joint bilateral filter on the same
// maps, and temporal smoothing against the direct expf loop, run alternately.
// "pool_growth" counts pool blocks made after the warm-up round (0 expected).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/ximgproc.hpp>

#include <cmath>

#include "bench/support/PairedRatio.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Filter_Module.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_TemporalSmooth_Module.h"
#include "src/PellinCV/Depth/ORV_SGBM/StereoMatchPass.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "testing/stereo/StereoPairs.h"

namespace {

constexpr int THREADS = 4;
constexpr int WARM_UP_ROUNDS = 3;

void BM_FilterBothSides(benchmark::State& state) {
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logERROR;
    ORV_STEREO::ORVMultiThreadingManager::SetNumThreads(THREADS);
    const cv::Size size(1280, 960);
    const StereoTesting::SyntheticPair pair =
        StereoTesting::renderStereoPair(size, StereoTesting::planesScene(size, 4.0f));
    ORV_STEREO::StereoMatchPass pass(THREADS);
    pass.run(pair.left, pair.right);
    ORV_STEREO::ORVCommonStereoData& d = pass.record();
    const cv::Mat rawLeft = d.m_leftDisparity[0].clone(), rawRight = d.m_rightDisparity[0].clone();
    const cv::Mat rawLeftMask = d.m_leftInvalidMask.clone(), rawRightMask = d.m_rightInvalidMask.clone();
    const auto restore = [&] {
        rawLeft.copyTo(d.m_leftDisparity[0]);
        rawRight.copyTo(d.m_rightDisparity[0]);
        rawLeftMask.copyTo(d.m_leftInvalidMask);
        rawRightMask.copyTo(d.m_rightInvalidMask);
    };
    ORV_STEREO::ORV_Filter_Module module("Filtering_quarter", 0, 0);
    // Warm-up. Worker threads grab pool blocks in varying order, so a round
    // or two more may still fit a request into a new block before the set of
    // blocks settles.
    for (int round = 0; round < WARM_UP_ROUNDS; ++round) {
        restore();
        module.ProcessFrame(&d);
    }
    const std::size_t blocks = d.m_bufferPool.blockCount();
    // OpenCV's bilateral filter wants a guide of the source's depth.
    cv::Mat leftGuide, rightGuide;
    d.m_leftPyramid[0].convertTo(leftGuide, CV_32F);
    d.m_rightPyramid[0].convertTo(rightGuide, CV_32F);
    cv::Mat smoothed, baselineOut;
    BenchSupport::runPaired(
        state,
        [&] {
            restore();
            return BenchSupport::secondsOf([&] { module.ProcessFrame(&d); });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (const bool left : {true, false}) {
                    cv::ximgproc::fastGlobalSmootherFilter(left ? d.m_leftPyramid[0] : d.m_rightPyramid[0],
                                                           left ? rawLeft : rawRight, smoothed, 250.0, 0.25);
                    cv::ximgproc::jointBilateralFilter(left ? leftGuide : rightGuide, smoothed, baselineOut, 1, 50.0,
                                                       1.0);
                }
            });
        });
    state.counters["pool_growth"] = static_cast<double>(d.m_bufferPool.blockCount() - blocks);
}
BENCHMARK(BM_FilterBothSides)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TemporalSmooth(benchmark::State& state) {
    cv::RNG rng(3);
    cv::Mat previous(240, 320, CV_32F), noise(240, 320, CV_32F);
    rng.fill(previous, cv::RNG::UNIFORM, -40.0f, 0.0f);
    rng.fill(noise, cv::RNG::NORMAL, 0.0f, 1.0f);
    const cv::Mat current = previous + noise;
    ORV_STEREO::ORV_TemporalSmooth_Module module("temporal_smoothing");
    cv::Mat ours, direct;
    BenchSupport::runPaired(
        state,
        [&] {
            current.copyTo(ours);
            return BenchSupport::secondsOf([&] { module.ApplyTemporalSmooth(const_cast<cv::Mat&>(previous), ours); });
        },
        [&] {
            current.copyTo(direct);
            return BenchSupport::secondsOf([&] {
                for (int y = 0; y < direct.rows; ++y) {
                    const float* p = previous.ptr<float>(y);
                    float* c = direct.ptr<float>(y);
                    for (int x = 0; x < direct.cols; ++x) {
                        const float w = 0.8f - 0.8f / (std::exp(-4.0f * (std::abs(p[x] - c[x]) - 1.0f)) + 1.0f);
                        c[x] = (1.0f - w) * c[x] + w * p[x];
                    }
                }
            });
        },
        previous.total());
    state.counters["max_difference"] = cv::norm(ours, direct, cv::NORM_INF);
}
BENCHMARK(BM_TemporalSmooth)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
