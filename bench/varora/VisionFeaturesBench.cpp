// The vision core's point features against their OpenCV peers, each pair run
// alternately in one benchmark: FAST-9 detect, score and suppress against
// cv::FAST; both ORB detectors against cv::ORB at equal budgets; the radial
// patch search against cv::matchTemplate over the same windows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/OE/Image/Fast9.h"
#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/Image/Patch.h"
#include "src/OE/Localizer/ORB.h"

namespace {

// Pairs each feature routine with its OpenCV peer on one picture, which is decoded once and then
// shared by reference. Detection and scoring work on the grey copy, the two ORB benchmarks on the
// colour original through one template. Inputs such as budgets, patches and search centres are
// prepared before the timed lambdas, so only the routines themselves are measured.
[[maybe_unused]] const bool singleThreadedOpenCV = [] {
    cv::setNumThreads(1);
    return true;
}();

const cv::Mat& graf1() {
    static const cv::Mat image = cv::imread("/usr/share/doc/opencv-doc/examples/data/graf1.png");
    return image;
}

// Converted on first use and kept. If the picture cannot be read, graf1() is empty and cvtColor
// throws.
const cv::Mat& graf1Grey() {
    static const cv::Mat grey = [] {
        cv::Mat g;
        cv::cvtColor(graf1(), g, cv::COLOR_BGR2GRAY);
        return g;
    }();
    return grey;
}

void BM_Fast9VsOpenCV(benchmark::State& state) {
    const cv::Mat& grey = graf1Grey();
    const int threshold = 20;
    std::vector<cv::KeyPoint> reference;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                int count = 0;
                // Detection, scoring and suppression form a chain: count and corners feed the
                // scores, and all three feed the suppression. Each step returns a C allocation
                // that the caller owns, hence the four calls to std::free, which count towards the
                // time.
                fast9_xy* corners =
                    fast9_detect(grey.data, grey.cols, grey.rows, static_cast<int>(grey.step), threshold, &count);
                int* scores = fast9_score(grey.data, static_cast<int>(grey.step), corners, count, threshold);
                int kept = 0;
                int* keptScores = nullptr;
                fast9_xy* survivors = nonmax_suppression(corners, scores, count, &kept, &keptScores);
                benchmark::DoNotOptimize(survivors);
                std::free(survivors);
                std::free(keptScores);
                std::free(scores);
                std::free(corners);
            });
        },
        [&] {
            // The flag true turns on non-maximum suppression, so the peer does the same three
            // steps at the same threshold.
            return BenchSupport::secondsOf(
                [&] { cv::FAST(grey, reference, threshold, true, cv::FastFeatureDetector::TYPE_9_16); });
        });
}
BENCHMARK(BM_Fast9VsOpenCV)->UseManualTime();

template <class Detector>
void orbAgainstOpenCV(benchmark::State& state) {
    OE::Localizer::DetectParams params;
    // Both detectors get the same four values, so the two ORB benchmarks differ by the Detector
    // type alone.
    params.blurry = {0, 3, 1500, 1.4142135f};
    params.sharp = {0, 3, 1500, 1.4142135f};
    // One untimed run counts what our detector returns, and that count becomes the peer's feature
    // limit. Without it the two sides would describe different numbers of keypoints.
    const int budget = static_cast<int>(Detector::extractFeatures(graf1(), params).keypoints.size());
    cv::Ptr<cv::ORB> orb = cv::ORB::create(budget);
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf(
                [&] { benchmark::DoNotOptimize(Detector::extractFeatures(graf1(), params)); });
        },
        [&] {
            return BenchSupport::secondsOf(
                [&] { orb->detectAndCompute(graf1(), cv::noArray(), keypoints, descriptors); });
        });
}

void BM_ORBBlurryVsOpenCV(benchmark::State& state) { orbAgainstOpenCV<OE::Localizer::ORBBlurry>(state); }
BENCHMARK(BM_ORBBlurryVsOpenCV)->UseManualTime();
void BM_ORBSharpVsOpenCV(benchmark::State& state) { orbAgainstOpenCV<OE::Localizer::ORBSharp>(state); }
BENCHMARK(BM_ORBSharpVsOpenCV)->UseManualTime();

// Radius 8 around 64 points: 17 x 17 NCC scores each, both ways.
void BM_PatchSearchVsMatchTemplate(benchmark::State& state) {
    const cv::Mat& grey = graf1Grey();
    OE::Image<unsigned char, 1> image(grey.cols, grey.rows);
    grey.copyTo(OE::OpenCVImage(image));
    constexpr int RADIUS = 8;
    std::vector<OE::Patch> patches(64);
    std::vector<Eigen::Vector2d> centres;
    for (int i = 0; i < 64; ++i) {
        // An 8 x 8 grid: i = 0 gives (100, 100) and i = 63 gives (660, 485), far enough from the
        // border for the search windows.
        const Eigen::Vector2d at(100 + (i % 8) * 80, 100 + (i / 8) * 55);
        patches[static_cast<std::size_t>(i)].Construct(image, at);
        // The search starts off the true spot by (3, -2), well inside the radius of 8, so the
        // patch's own position is among the candidates.
        centres.push_back(at + Eigen::Vector2d(3, -2));
    }
    cv::Mat result;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                Eigen::Vector2d found;
                for (std::size_t i = 0; i < patches.size(); ++i)
                    benchmark::DoNotOptimize(patches[i].SearchRadialBruteForce(image, centres[i], RADIUS, found));
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (std::size_t i = 0; i < patches.size(); ++i) {
                    // A header over the patch's own pixels; nothing is copied.
                    const cv::Mat templ(8, 8, CV_8UC1, patches[i].pixels);
                    // The window's corner is the first candidate's corner: the radius plus half
                    // the patch before the centre. Centre x = 103 gives 91. The side is 2 * 8 + 8
                    // = 24, and an 8-pixel template fits there in 24 - 8 + 1 = 17 places.
                    const int x = static_cast<int>(centres[i].x()) - RADIUS - 4;
                    const int y = static_cast<int>(centres[i].y()) - RADIUS - 4;
                    cv::matchTemplate(grey(cv::Rect(x, y, 2 * RADIUS + 8, 2 * RADIUS + 8)), templ, result,
                                      cv::TM_CCOEFF_NORMED);
                    benchmark::DoNotOptimize(result.data);
                }
            });
        });
}
BENCHMARK(BM_PatchSearchVsMatchTemplate)->UseManualTime();

}  // namespace
