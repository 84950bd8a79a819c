// The projective fit and refinement of 100 correspondences with 30 % outliers,
// against OpenCV's RANSAC homography with refinement on the same points.

#include "bench/support/PairedRatio.h"
#include "orv/SurfaceTracker/PointTransforms.h"
#include "orv/SurfaceTracker/ProjectiveFit.h"
#include "orv/SurfaceTracker/ProjectiveRefinement.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>

#include <random>
#include <vector>

namespace {

using namespace orv;

// Makes one synthetic set of point pairs from a known projective transform and times two robust
// fits on it, this library's and OpenCV's, in alternating rounds. The pairs are held twice, as
// sPos arrays and as cv::Point2f vectors, filled in one loop so that an index means the same pair
// in both. Making the points stays outside the timed lambdas.
constexpr int POINTS = 100;

void BM_ProjectiveFitAndRefinement(benchmark::State& state) {
    const sTrns known{1.05f, 0.04f, 12.0f, -0.03f, 0.97f, -7.0f, 0.00004f, -0.00003f, 1.0f};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(40, 1240), y(40, 680), wrong(-120, 120), noise(-0.4f, 0.4f);
    sPos src[POINTS], dst[POINTS];
    std::vector<cv::Point2f> cvSrc, cvDst;
    for (int i = 0; i < POINTS; ++i) {
        src[i] = sPos{x(random), y(random), 1};
        TransformPointPrj(&src[i], &known, &dst[i]);
        dst[i].x += noise(random);
        dst[i].y += noise(random);
        // Takes indices 0, 1 and 2 of each ten, so 30 of the 100 pairs. The offset is added on top
        // of the noise, and a draw near zero leaves a pair close to its true place.
        if (i % 10 < 3) {
            dst[i].x += wrong(random);
            dst[i].y += wrong(random);
        }
        cvSrc.emplace_back(src[i].x, src[i].y);
        cvDst.emplace_back(dst[i].x, dst[i].y);
    }
    auto ctx = CreateOrvalisContext();
    int mask[POINTS];
    std::fill(mask, mask + POINTS, 1);

    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                sTrns H;
                int inliers[POINTS], count = 0, sample[4];
                FindTrns2DPrjRansac(*ctx, src, dst, &H, mask, inliers, &count, sample, 9.0f);
                float w0[POINTS];
                // The integer inlier array becomes the float weights of the refinement, which also
                // starts from the H just fitted, so the two calls must keep this order.
                for (int i = 0; i < POINTS; ++i)
                    w0[i] = static_cast<float>(inliers[i]);
                CalcProjLevMar(src, dst, w0, &H);
                benchmark::DoNotOptimize(H);
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                cv::Mat H = cv::findHomography(cvSrc, cvDst, cv::RANSAC, 3.0);
                benchmark::DoNotOptimize(H.data);
            });
        });
}
BENCHMARK(BM_ProjectiveFitAndRefinement)->UseManualTime();

}  // namespace
