// The map tracking's solvers and patch search against their library peers,
// each pair run alternately in one benchmark:
// - EstimatePose with the Huber loss (single-precision Levenberg-Marquardt,
//   analytic Jacobian) against its ceres Cauchy path and against
//   cv::solvePnPRefineLM, 5 iterations each, on the same 300 noisy
//   measurements with 10 % outliers from the same start;
// - the SSD search (8 x 8 patch, 30 x 30 window) against cv::matchTemplate
//   with TM_SQDIFF and cv::minMaxLoc over the same windows, 200 per round.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/OE/Common/Camera.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/PatchSearch.h"
#include "src/OE/Multiview/PoseEstimator.h"

namespace {

// Builds two synthetic problems with known answers, one for pose refinement and one for patch
// search, each on first use and read-only afterwards. The pose benchmarks run small helpers that
// copy the shared start state, time only the solver and return seconds. The search benchmark walks
// the same list of patches and windows on both sides. Fixed-size batches and iteration counts keep
// the work per round equal.
[[maybe_unused]] const bool singleThreadedOpenCV = [] {
    cv::setNumThreads(1);
    return true;
}();

const bool SMOKE = std::getenv("QUOR_BENCH_SMOKE") != nullptr;
const int ROUNDS = SMOKE ? 2 : 200;
constexpr int MEASUREMENTS = 300;
constexpr int WINDOWS = 200;

struct PoseProblem {
    PoseProblem() : camera(640, 480, Eigen::Vector2d(320, 240), Eigen::Vector2d(500, 500), Eigen::Vector2d::Zero()) {
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> spread(-1.5, 1.5);
        std::uniform_real_distribution<double> depth(3.0, 6.0);
        std::normal_distribution<double> noise(0.0, 0.5);
        // truth is declared further down but is already set: default member initialisers run
        // before the constructor's body.
        const OE::Pose inverse = truth.Inverse();
        // Counts accepted points, not draws, so rejected points are replaced until there are
        // exactly 300.
        while (static_cast<int>(landmarks.size()) < MEASUREMENTS) {
            // Drawn in the camera's frame, where the depth is certain to be positive. The landmark
            // gets inverse * p, so applying truth leads back to p.
            const Eigen::Vector3d p(spread(rng), spread(rng), depth(rng));
            Eigen::Vector2d pixel;
            camera.CameraToImage(pixel, p);
            // Drops points that project outside the picture: y = 1.5 at depth 3 gives 500 * 0.5 +
            // 240 = 490, which is too low. The test comes before the noise, so a stored pixel may
            // lie slightly outside.
            if (pixel.x() < 0 || pixel.y() < 0 || pixel.x() >= 640 || pixel.y() >= 480)
                continue;
            pixel += Eigen::Vector2d(noise(rng), noise(rng));
            // The size is read before the push, so points 0, 10, 20 and so on to 290 become
            // outliers: 30 of 300, each about 32 pixels off.
            if (landmarks.size() % 10 == 0)
                pixel += Eigen::Vector2d(25, -20);
            // Held by pointer because the measurement below receives the landmark's address, which
            // must stay valid while the vector grows.
            landmarks.push_back(std::make_unique<OE::Landmark>(inverse * p, Eigen::Vector3d(0, 0, -1)));
            landmarks.back()->status = 3;
            OE::Measurement m(landmarks.back().get(), OE::Keypoint(pixel, 1.0, 0, -1.0, 2.0));
            measurements.push_back(m);
            // Read back from the landmark so that OpenCV gets the same point, in single precision.
            // Entry i matches entry i of imagePoints.
            objectPoints.emplace_back(static_cast<float>(landmarks.back()->position.x()),
                                      static_cast<float>(landmarks.back()->position.y()),
                                      static_cast<float>(landmarks.back()->position.z()));
            imagePoints.emplace_back(static_cast<float>(pixel.x()), static_cast<float>(pixel.y()));
        }
    }
    OE::Camera camera;
    OE::Pose truth{Eigen::Vector3d(0.1, -0.2, 0.05), Eigen::Vector3d(0.2, -0.1, 0.3)};
    // Off from truth by 0.02 to 0.03 in the first vector and 0.05 to 0.1 in the second, so the
    // solvers have something to correct.
    OE::Pose start{Eigen::Vector3d(0.13, -0.22, 0.07), Eigen::Vector3d(0.25, -0.05, 0.4)};
    std::vector<std::unique_ptr<OE::Landmark>> landmarks;
    OE::Measurements measurements;
    std::vector<cv::Point3f> objectPoints;
    std::vector<cv::Point2f> imagePoints;
};

const PoseProblem& problem() {
    static const PoseProblem p;
    return p;
}

double estimate(OE::PoseEstimator::LossType loss) {
    const PoseProblem& p = problem();
    // A fresh copy outside the clock: the shared problem stays untouched and the copying is not
    // timed.
    OE::Measurements m = p.measurements;
    return BenchSupport::secondsOf([&] {
        const OE::Pose pose = OE::PoseEstimator::EstimatePose(p.camera, m, p.start, 4.0, loss, 5, false);
        benchmark::DoNotOptimize(pose.Translation());
    });
}

double refineLM() {
    const PoseProblem& p = problem();
    const cv::Mat K = (cv::Mat_<double>(3, 3) << 500, 0, 320, 0, 500, 240, 0, 0, 1);
    const Eigen::Vector3d w = p.start.GetRotation();
    const Eigen::Vector3d t = p.start.Translation();
    // rvec and tvec are both input and output. Rebuilding them on each call makes every round
    // begin at the same start pose and not at the last result.
    cv::Mat rvec = (cv::Mat_<double>(3, 1) << w.x(), w.y(), w.z());
    cv::Mat tvec = (cv::Mat_<double>(3, 1) << t.x(), t.y(), t.z());
    return BenchSupport::secondsOf([&] {
        // COUNT alone asks for 5 iterations with no tolerance for stopping earlier, to match the 5
        // given to EstimatePose.
        cv::solvePnPRefineLM(p.objectPoints, p.imagePoints, K, cv::noArray(), rvec, tvec,
                             cv::TermCriteria(cv::TermCriteria::COUNT, 5, 0));
        benchmark::DoNotOptimize(tvec.data);
    });
}

void BM_EstimatePoseHuberVsCeresCauchy(benchmark::State& state) {
    BenchSupport::runPaired(
        state, [] { return estimate(OE::PoseEstimator::Huber); }, [] { return estimate(OE::PoseEstimator::Cauchy); });
}
BENCHMARK(BM_EstimatePoseHuberVsCeresCauchy)->UseManualTime()->Iterations(ROUNDS)->Unit(benchmark::kMicrosecond);

void BM_EstimatePoseHuberVsSolvePnPRefineLM(benchmark::State& state) {
    BenchSupport::runPaired(
        state, [] { return estimate(OE::PoseEstimator::Huber); }, [] { return refineLM(); });
}
BENCHMARK(BM_EstimatePoseHuberVsSolvePnPRefineLM)->UseManualTime()->Iterations(ROUNDS)->Unit(benchmark::kMicrosecond);

struct SearchProblem {
    SearchProblem() : image(480, 640) {
        cv::Mat noise(480, 640, CV_8U);
        cv::randu(noise, 0, 256);
        cv::GaussianBlur(noise, noise, cv::Size(5, 5), 1.2);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                image.Row(y)[x] = noise.at<unsigned char>(y, x);
        // Shares the pixels with noise; the reference count keeps them alive after the constructor
        // returns.
        mat = noise;
        std::mt19937 rng(4);
        // The ranges keep each window inside the 640 x 480 picture: x from 20 to 600 gives columns
        // 5 to 614, and y from 20 to 440 gives rows 5 to 454.
        std::uniform_int_distribution<int> px(20, 600), py(20, 440), shift(-8, 8);
        for (int i = 0; i < WINDOWS; ++i) {
            const int x = px(rng), y = py(rng);
            OE::Image<unsigned char, 1> patch(8, 8, 8);
            // Each patch pixel draws its own row offset, so the patch is a disturbed copy and not
            // an exact one. The integer division truncates towards zero: 7 becomes 1, -3 becomes
            // 0, and the offset stays within -2 to 2.
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    patch.Row(r)[c] = image.Row(y + shift(rng) / 4 + r - 4)[x + c - 4];
            patches.push_back(std::move(patch));
            areas.push_back(OE::Rect{x - 15, y - 15, 30, 30});
        }
    }
    OE::Image<unsigned char, 1> image;
    cv::Mat mat;
    std::vector<OE::Image<unsigned char, 1>> patches;
    std::vector<OE::Rect> areas;
};

const SearchProblem& search() {
    static const SearchProblem s;
    return s;
}

void BM_SSDSearchVsMatchTemplate(benchmark::State& state) {
    const SearchProblem& s = search();
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < WINDOWS; ++i)
                    benchmark::DoNotOptimize(OE::SSD::SearchForBestSSDMatch(s.image, s.patches[i], s.areas[i]));
            });
        },
        [&] {
            // Declared outside the loop so that its buffer is reused; all windows give a result of
            // the same size.
            cv::Mat result;
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < WINDOWS; ++i) {
                    const OE::Rect& a = s.areas[i];
                    // The same candidates: corners up to 8 short of the window's far edges.
                    const cv::Mat window = s.mat(cv::Rect(a.x, a.y, a.width - 1, a.height - 1));
                    // The last 8 is the row step, which must equal the one the patch was created
                    // with. The const_cast is there because the constructor takes a non-const
                    // pointer; matchTemplate only reads its template.
                    const cv::Mat patch(8, 8, CV_8U, const_cast<unsigned char*>(s.patches[i].data), 8);
                    // A 29 x 29 window and an 8 x 8 patch give 22 x 22 scores, for corner offsets
                    // 0 to 21.
                    cv::matchTemplate(window, patch, result, cv::TM_SQDIFF);
                    double least = 0;
                    cv::Point at;
                    // For squared differences the best match is the smallest score, so the
                    // minimum's location is the one asked for.
                    cv::minMaxLoc(result, &least, nullptr, &at, nullptr);
                    benchmark::DoNotOptimize(at);
                }
            });
        },
        WINDOWS);
}
BENCHMARK(BM_SSDSearchVsMatchTemplate)->UseManualTime()->Iterations(ROUNDS)->Unit(benchmark::kMicrosecond);

}  // namespace
