// The matching module against OpenCV's three-way semi-global matcher on the
// aloe pair at level 0 (with both error rates), and the speckle filter and
// disparity validation against their OpenCV bases, run alternately.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SpeckleFilter.h"
#include "src/PellinCV/Depth/ORV_SGBM/StereoMatchPass.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "testing/stereo/IndexedRecording.h"

namespace {

constexpr int THREADS = 4;

cv::Mat levelZeroTruth(const cv::Mat& truth, const cv::Size& size) {
    cv::Mat out(size, CV_32F, cv::Scalar(0));
    for (int i = 0; i < size.height; ++i)
        for (int j = 0; j < size.width; ++j)
            out.at<float>(i, j) = truth.at<std::uint8_t>(4 * i + 2, 4 * j + 2) / 4.0f;
    return out;
}

void BM_SGBMModule(benchmark::State& state) {
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logERROR;
    ORV_STEREO::ORVMultiThreadingManager::SetNumThreads(THREADS);
    const cv::Rect crop(0, 0, 1280, 1108);
    const cv::Mat left = cv::imread(StereoTesting::openCvDocData("aloeL.jpg"))(crop).clone();
    const cv::Mat right = cv::imread(StereoTesting::openCvDocData("aloeR.jpg"))(crop).clone();
    const cv::Mat truthFull = cv::imread(StereoTesting::openCvDocData("aloeGT.png"), cv::IMREAD_GRAYSCALE);
    if (left.empty() || right.empty() || truthFull.empty()) {
        state.SkipWithError("opencv-doc's aloe pair is missing");
        return;
    }
    ORV_STEREO::StereoMatchPass pass(THREADS);
    pass.run(left, right);
    const cv::Ptr<cv::StereoSGBM> anchor =
        cv::StereoSGBM::create(0, 64, 3, 8 * 3 * 9, 32 * 3 * 9, 1, 0, 5, 27, 2, cv::StereoSGBM::MODE_SGBM_3WAY);
    ORV_STEREO::ORVCommonStereoData& d = pass.record();
    cv::Mat anchorDisparity;
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { pass.match(); }); },
        [&] {
            return BenchSupport::secondsOf(
                [&] { anchor->compute(d.m_leftPyramid[0], d.m_rightPyramid[0], anchorDisparity); });
        });
    const cv::Mat truth = levelZeroTruth(truthFull(crop), d.m_leftDisparity[0].size());
    state.counters["bad2_module"] = ORV_STEREO::scoreLeftDisparity(d.m_leftDisparity[0], truth, cv::Mat()).bad2;
    state.counters["bad2_anchor"] = ORV_STEREO::scoreFixedPointDisparity(anchorDisparity, truth, cv::Mat()).bad2;
    state.counters["bad1_module"] = ORV_STEREO::scoreLeftDisparity(d.m_leftDisparity[0], truth, cv::Mat()).bad1;
    state.counters["bad1_anchor"] = ORV_STEREO::scoreFixedPointDisparity(anchorDisparity, truth, cv::Mat()).bad1;
}
BENCHMARK(BM_SGBMModule)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 320 x 240 map of blobs and noise in sixteenths.
cv::Mat noisyDisparities() {
    cv::RNG rng(6);
    cv::Mat small(30, 40, CV_16S), map;
    rng.fill(small, cv::RNG::UNIFORM, 0, 640);
    cv::resize(small, map, cv::Size(320, 240), 0.0, 0.0, cv::INTER_NEAREST);
    for (int i = 0; i < 5000; ++i)
        map.at<std::int16_t>(rng.uniform(0, 240), rng.uniform(0, 320)) = static_cast<std::int16_t>(rng.uniform(0, 640));
    return map;
}

void BM_Speckles(benchmark::State& state) {
    const cv::Mat source = noisyDisparities();
    const std::vector<int> table(64, 27);
    cv::Mat ours, theirs, ourBuffer, theirBuffer;
    BenchSupport::runPaired(
        state,
        [&] {
            source.copyTo(ours);
            return BenchSupport::secondsOf(
                [&] { ORV_STEREO::ORV_filterSpeckles(ours, -1.0, table, 2.0, 16, ourBuffer); });
        },
        [&] {
            source.copyTo(theirs);
            return BenchSupport::secondsOf([&] { cv::filterSpeckles(theirs, -16, 27, 32, theirBuffer); });
        });
}
BENCHMARK(BM_Speckles)->UseManualTime();

void BM_Validation(benchmark::State& state) {
    const cv::Mat source = noisyDisparities();
    cv::Mat cost(source.size(), CV_16S);
    cv::randu(cost, 0, 1000);
    cv::Mat ours, theirs;
    BenchSupport::runPaired(
        state,
        [&] {
            source.copyTo(ours);
            return BenchSupport::secondsOf([&] { ORV_STEREO::ORV_validateDisparity(ours, cost, 0, 64, 1); });
        },
        [&] {
            source.copyTo(theirs);
            return BenchSupport::secondsOf([&] { cv::validateDisparity(theirs, cost, 0, 64, 1); });
        });
}
BENCHMARK(BM_Validation)->UseManualTime();

}  // namespace
