// The matching module against OpenCV's three-way semi-global matcher on the
// aloe pair at three level-0 sizes (both maps, 128 disparities, speckle
// removal, the same thread count; with both error rates), and the speckle
// filter and disparity validation against their OpenCV bases, run alternately.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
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

// The pair at the argument's level-0 size: 0 crops 640 x 640 (160 x 160),
// 1 crops 1280 x 1108 (320 x 277), 2 doubles that crop (640 x 554).
struct Pair {
    cv::Mat left, right;
    cv::Rect crop;  // in the source pictures
    bool scored = true;
};

Pair pairAt(int size, const cv::Mat& left, const cv::Mat& right) {
    Pair p;
    p.crop = size == 0 ? cv::Rect(0, 0, 640, 640) : cv::Rect(0, 0, 1280, 1108);
    p.left = left(p.crop).clone();
    p.right = right(p.crop).clone();
    if (size == 2) {
        cv::resize(p.left, p.left, cv::Size(), 2.0, 2.0, cv::INTER_LINEAR);
        cv::resize(p.right, p.right, cv::Size(), 2.0, 2.0, cv::INTER_LINEAR);
        p.scored = false;  // the ground truth is at the pictures' own scale
    }
    return p;
}

// Equal work on both sides: both maps at 128 disparities with speckle
// removal, on THREADS threads each. The baseline's right map is the
// three-way matcher on the mirrored pair, mirrored back.
void BM_SGBMModule(benchmark::State& state) {
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logERROR;
    ORV_STEREO::ORVMultiThreadingManager::SetNumThreads(THREADS);
    const int previousThreads = cv::getNumThreads();
    cv::setNumThreads(THREADS);
    const cv::Mat leftFull = cv::imread(StereoTesting::openCvDocData("aloeL.jpg"));
    const cv::Mat rightFull = cv::imread(StereoTesting::openCvDocData("aloeR.jpg"));
    const cv::Mat truthFull = cv::imread(StereoTesting::openCvDocData("aloeGT.png"), cv::IMREAD_GRAYSCALE);
    if (leftFull.empty() || rightFull.empty() || truthFull.empty()) {
        state.SkipWithError("opencv-doc's aloe pair is missing");
        return;
    }
    const Pair pair = pairAt(static_cast<int>(state.range(0)), leftFull, rightFull);
    ORV_STEREO::StereoMatchPass pass(THREADS);
    pass.run(pair.left, pair.right);
    const cv::Ptr<cv::StereoSGBM> anchor =
        cv::StereoSGBM::create(0, ORV_STEREO::MatchPass::MAX_DISPARITY, 3, 8 * 3 * 9, 32 * 3 * 9, 1, 0, 5, 27, 2,
                               cv::StereoSGBM::MODE_SGBM_3WAY);
    ORV_STEREO::ORVCommonStereoData& d = pass.record();
    const cv::Mat& leftLevel = d.m_leftPyramid[0];
    const cv::Mat& rightLevel = d.m_rightPyramid[0];
    // The module pads each pass with D columns on the left so that every column
    // is matched; the baseline gets the same padding (second argument 1), or
    // it leaves the first D columns unmatched (0: most of the 160-wide image).
    const int D = state.range(1) != 0 ? ORV_STEREO::MatchPass::MAX_DISPARITY : 0;
    const auto padded = [&](const cv::Mat& reference, const cv::Mat& other, cv::Mat& referencePad, cv::Mat& otherPad,
                            cv::Mat& disparityPad, cv::Mat& disparity) {
        cv::copyMakeBorder(reference, referencePad, 0, 0, D, 0, cv::BORDER_REPLICATE);
        cv::copyMakeBorder(other, otherPad, 0, 0, D, 0, cv::BORDER_REPLICATE);
        anchor->compute(referencePad, otherPad, disparityPad);
        disparity = disparityPad.colRange(D, D + reference.cols);
    };
    cv::Mat anchorLeft, anchorRight, mirroredLeft, mirroredRight, mirroredDisparity;
    cv::Mat referencePad, otherPad, disparityPad, mirroredPad;
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { pass.match(); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                padded(leftLevel, rightLevel, referencePad, otherPad, disparityPad, anchorLeft);
                cv::flip(leftLevel, mirroredLeft, 1);
                cv::flip(rightLevel, mirroredRight, 1);
                padded(mirroredRight, mirroredLeft, referencePad, otherPad, mirroredPad, mirroredDisparity);
                cv::flip(mirroredDisparity, anchorRight, 1);
            });
        });
    cv::setNumThreads(previousThreads);
    state.counters["width"] = leftLevel.cols;
    state.counters["peer_columns"] =
        std::min(leftLevel.cols, leftLevel.cols + D - ORV_STEREO::MatchPass::MAX_DISPARITY);
    state.counters["height"] = leftLevel.rows;
    if (!pair.scored)
        return;
    const cv::Mat truth = levelZeroTruth(truthFull(pair.crop), d.m_leftDisparity[0].size());
    state.counters["bad2_module"] = ORV_STEREO::scoreLeftDisparity(d.m_leftDisparity[0], truth, cv::Mat()).bad2;
    state.counters["bad2_anchor"] = ORV_STEREO::scoreFixedPointDisparity(anchorLeft, truth, cv::Mat()).bad2;
    state.counters["bad1_module"] = ORV_STEREO::scoreLeftDisparity(d.m_leftDisparity[0], truth, cv::Mat()).bad1;
    state.counters["bad1_anchor"] = ORV_STEREO::scoreFixedPointDisparity(anchorLeft, truth, cv::Mat()).bad1;
}
BENCHMARK(BM_SGBMModule)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->ArgNames({"size", "peer_padded"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
