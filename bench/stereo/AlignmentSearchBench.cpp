// The rotation search over a 50,000-match store against OpenCV's RANSAC
// fundamental matrix on the same matches, run alternately.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <random>

#include "bench/support/PairedRatio.h"
#include "src/PellinCV/Depth/ORVAlignmentModel.h"
#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentSearch.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace {

// Builds one synthetic set of pixel pairs seen by two slightly turned cameras, then times two
// solvers on it. The same camera inputs go into the scene builder and the timed search, so both
// agree on focal length, centre and picture size. The scene is built once and kept for later
// calls. The search gets a copy of it in each round, while OpenCV reads the point lists of the
// kept scene directly.
constexpr int MATCHES = 50000;

ORV_STEREO::ORVAlignmentSearchInputs cameraInputs() {
    ORV_STEREO::ORVAlignmentSearchInputs inputs;
    inputs.focalLength = 1000.0f;
    inputs.cx = 640.0f;
    inputs.cy = 480.0f;
    inputs.width = 1280;
    inputs.height = 960;
    inputs.baseline = 0.1f;
    return inputs;
}

// Points at depths 2..40 seen by cameras turned by +-(0.4, 0.2, -0.6) degrees.
ORV_STEREO::ORVAlignmentMatchStore turnedScene() {
    ORV_STEREO::ORVTransformedCameraModel left, right;
    ORV_STEREO::ORVAlignmentSearch::InitializeCameras(cameraInputs(), left, right);
    const float d = 0.017453292f;
    left.SetRotationMatrixEuler(0.4f * d, 0.2f * d, -0.6f * d);
    right.SetRotationMatrixEuler(-0.4f * d, -0.2f * d, 0.6f * d);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> across(-0.6f, 0.6f), depth(2.0f, 40.0f);
    ORV_STEREO::ORVAlignmentMatchStore store;
    for (int i = 0; i < MATCHES; ++i) {
        const float z = depth(random);
        // Scaling by z bounds x/z by 0.6 and y/z by 0.27 at every depth. Before the cameras' turn
        // and offset, a pixel is thus at most 600 columns and 270 rows from the centre (640, 480),
        // inside the 1280 x 960 picture.
        const cv::Vec3f p(across(random) * z, across(random) * z * 0.45f, z);
        auto pixel = [&](const ORV_STEREO::ORVTransformedCameraModel& c) {
            const cv::Vec3f v = c.worldToCameraRotation * (p - c.translation);
            return cv::Point2f(c.cx + c.focalLength * v[0] / v[2], c.cy + c.focalLength * v[1] / v[2]);
        };
        store.append(pixel(left), pixel(right), 0);
    }
    return store;
}

void BM_ComputeAlignment(benchmark::State& state) {
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logINFO;
    static const ORV_STEREO::ORVAlignmentMatchStore scene = turnedScene();
    ORV_STEREO::ORVBufferPool pool;
    const ORV_STEREO::ORVAlignmentSearchInputs inputs = cameraInputs();
    cv::Mat mask;
    BenchSupport::runPaired(
        state,
        [&] {
            // Copied before the clock starts, so copying the matches is not part of the measured
            // time. Building the search object is.
            ORV_STEREO::ORVAlignmentMatchStore store = scene;
            ORV_STEREO::ORVAlignmentModel model;
            return BenchSupport::secondsOf([&] {
                ORV_STEREO::ORVAlignmentSearch search(store, {});
                benchmark::DoNotOptimize(search.ComputeAlignment(model, inputs, pool));
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // A match counts as an inlier within 3 pixels of its epipolar line; 0.999 is the
                // confidence asked for.
                benchmark::DoNotOptimize(
                    cv::findFundamentalMat(scene.collectedLeft, scene.collectedRight, cv::FM_RANSAC, 3.0, 0.999, mask));
            });
        });
}
BENCHMARK(BM_ComputeAlignment)->UseManualTime()->Iterations(2);

}  // namespace
