// Dense flow and the hierarchical 2D tracker, each run alternately with the
// OpenCV call that does the same job.
#include <benchmark/benchmark.h>

#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "bench/support/PairedRatio.h"
#include "src/OE/Direct/Tracker2D.h"
#include "src/OE/Features/DenseOpticalFlow/DenseOpticalFlow.h"
#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/plane_tracking/TemplateOpticalFlow2D.h"

namespace {

const std::string DATA = "/usr/share/doc/opencv-doc/examples/data/";

std::unique_ptr<OE::ImagePyramid> pyramidOf(const cv::Mat& grey, int levels, OE::ImagePyramid::FilterType filter) {
    auto pyramid = std::make_unique<OE::ImagePyramid>(grey.cols, grey.rows, levels, filter);
    grey.copyTo(OE::OpenCVImage(pyramid->GetLevelImage(0)));
    pyramid->Update();
    return pyramid;
}

// Both on the basketball pair at the clients' settings (finest scale 0, 12
// descent iterations, no refinement), both from the two grey frames inside the
// timing: ours fills its two 8-level pyramids (the frame copied into level 0,
// the levels built) and computes the flow, DIS builds its own pyramids in calc.
// Only our pyramids' storage is allocated beforehand.
void BM_DenseFlowVsDISOpticalFlow(benchmark::State& state) {
    const cv::Mat i0 = cv::imread(DATA + "basketball1.png", cv::IMREAD_GRAYSCALE);
    const cv::Mat i1 = cv::imread(DATA + "basketball2.png", cv::IMREAD_GRAYSCALE);
    if (i0.empty() || i1.empty()) {
        state.SkipWithError("opencv-doc example frames missing");
        return;
    }
    const auto p0 = pyramidOf(i0, 8, OE::ImagePyramid::Gaussian), p1 = pyramidOf(i1, 8, OE::ImagePyramid::Gaussian);
    state.SetLabel("ours: both pyramids built and DenseOpticalFlow; peer: DISOpticalFlow::calc (its pyramids inside)");
    auto peer = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
    peer->setFinestScale(0);
    peer->setPatchSize(8);
    peer->setPatchStride(4);
    peer->setGradientDescentIterations(12);
    peer->setVariationalRefinementIterations(0);
    cv::Mat flow;
    BenchSupport::runPaired(
        state,
        [&] {
            // A fresh object each time: no warm start from the previous run.
            OE::DenseOpticalFlow ours({0, 7, 12, 0});
            return BenchSupport::secondsOf([&] {
                i0.copyTo(OE::OpenCVImage(p0->GetLevelImage(0)));
                p0->Update();
                i1.copyTo(OE::OpenCVImage(p1->GetLevelImage(0)));
                p1->Update();
                ours.Calculate(*p0, *p1);
            });
        },
        [&] { return BenchSupport::secondsOf([&] { peer->calc(i0, i1, flow); }); });
}
BENCHMARK(BM_DenseFlowVsDISOpticalFlow)->UseManualTime();

// A 640 x 480 frame moved by a small homography; the tracker against
// findTransformECC (homography) on the tracker's finest level, 80 x 60.
void BM_Tracker2DVsFindTransformECC(benchmark::State& state) {
    const cv::Mat graf = cv::imread(DATA + "graf1.png", cv::IMREAD_GRAYSCALE);
    if (graf.empty()) {
        state.SkipWithError("opencv-doc example frames missing");
        return;
    }
    cv::Mat first;
    cv::resize(graf, first, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
    const cv::Mat h = (cv::Mat_<double>(3, 3) << 1.01, 0.02, 3.0, -0.015, 0.99, -2.0, 1e-5, 0.0, 1.0);
    cv::Mat second;
    cv::warpPerspective(first, second, h, first.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    const OE::Camera camera(640, 480, Eigen::Vector2d(320, 240), Eigen::Vector2d(600, 600), Eigen::Vector2d::Zero());
    OE::FrameData frame0(6, OE::ImagePyramid::Box2x2), frame1(6, OE::ImagePyramid::Box2x2);
    frame0.SetImageData(camera, 0.0, first.data, static_cast<unsigned long>(first.step), false);
    frame1.SetImageData(camera, 0.0, second.data, static_cast<unsigned long>(second.step), false);
    OE::Direct::Tracker2D tracker;
    if (!tracker.Init(frame0, OE::Rect{120, 90, 400, 300})) {
        state.SkipWithError("no templates");
        return;
    }
    const cv::Mat thumb0 = OE::OpenCVImage(frame0.pyramid->GetLevelImage(3)).clone();
    const cv::Mat thumb1 = OE::OpenCVImage(frame1.pyramid->GetLevelImage(3)).clone();
    BenchSupport::runPaired(
        state,
        [&] {
            Eigen::Matrix3f warp = Eigen::Matrix3f::Identity();
            return BenchSupport::secondsOf([&] { tracker.Track(frame1, warp); });
        },
        [&] {
            cv::Mat warp = cv::Mat::eye(3, 3, CV_32F);
            return BenchSupport::secondsOf([&] {
                cv::findTransformECC(thumb0, thumb1, warp, cv::MOTION_HOMOGRAPHY,
                                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 50, 1e-4),
                                     cv::noArray(), 1);
            });
        });
}
BENCHMARK(BM_Tracker2DVsFindTransformECC)->UseManualTime();

// A 16 x 16 template on a 640 x 480 frame moved by (2.5, -1.5): the template
// flow over levels 4 to 0 against calcOpticalFlowPyrLK (21 x 21 windows,
// 5 levels) on the same points.
void BM_TemplateFlowVsPyrLK(benchmark::State& state) {
    const cv::Mat graf = cv::imread(DATA + "graf1.png", cv::IMREAD_GRAYSCALE);
    if (graf.empty()) {
        state.SkipWithError("opencv-doc example frames missing");
        return;
    }
    cv::Mat first;
    cv::resize(graf, first, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 2.5, 0, 1, -1.5);
    cv::Mat second;
    cv::warpAffine(first, second, shift, first.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    std::vector<cv::Mat> p0, p1;
    cv::buildPyramid(first, p0, 4);
    cv::buildPyramid(second, p1, 4);
    OE::PlaneTracking::TemplateOpticalFlow2D flow;
    std::vector<cv::Point2f> points;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            points.emplace_back(152.0f + 21.0f * x, 72.0f + 21.0f * y);
    std::vector<std::vector<float>> colours(p0.size());
    for (std::size_t level = 0; level < p0.size(); ++level)
        for (const cv::Point2f& p : points) {
            float value = 0.0f;
            flow.computePyrColorDistort(p0[level], p.x, p.y, value, static_cast<int>(level));
            colours[level].push_back(value);
        }
    std::vector<cv::Point2f> next;
    std::vector<unsigned char> found;
    std::vector<float> errors;
    BenchSupport::runPaired(
        state,
        [&] {
            flow.resetPose();
            return BenchSupport::secondsOf([&] {
                for (int level = 4; level >= 0; --level)
                    flow.compute(points, colours[static_cast<std::size_t>(level)], p1[static_cast<std::size_t>(level)],
                                 level);
            });
        },
        [&] {
            return BenchSupport::secondsOf(
                [&] { cv::calcOpticalFlowPyrLK(first, second, points, next, found, errors, cv::Size(21, 21), 4); });
        });
}
BENCHMARK(BM_TemplateFlowVsPyrLK)->UseManualTime();

}  // namespace
