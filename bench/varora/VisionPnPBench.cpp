// solvePnPProsac against OpenCV's robust PnP on the same ranked, half
// contaminated correspondences, each pair run alternately in one benchmark:
// cv::solvePnPRansac with SOLVEPNP_P3P, and with UsacParams sampling by
// PROSAC. A round localises 1,000 seeded problems; the counters give the
// time per call and each side's success rate (rotation within 3 degrees and
// translation within 3 % of the truth: solvePnPProsac's pose is EPnP's on the
// inliers, which OpenCV refines further with Levenberg-Marquardt).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <opencv2/calib3d.hpp>
#include <random>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/OE/Localizer/PnPProsac.h"

namespace {

[[maybe_unused]] const bool singleThreadedOpenCV = [] {
    cv::setNumThreads(1);
    return true;
}();

// QUOR_BENCH_SMOKE: a short run of 50 problems in one round.
const bool SMOKE = std::getenv("QUOR_BENCH_SMOKE") != nullptr;
const int PROBLEMS = SMOKE ? 50 : 1000;
const int ROUNDS = SMOKE ? 1 : 4;
constexpr int POINTS = 100;
constexpr float THRESHOLD_PX = 2.0f;

struct Problem {
    std::vector<cv::Point3f> object;
    std::vector<cv::Point2f> image;
    std::vector<int> ids;
    cv::Vec3d rvec;
    cv::Vec3d tvec;
};

const cv::Mat& cameraMatrix() {
    static const cv::Mat K = (cv::Mat_<double>(3, 3) << 600, 0, 320, 0, 600, 240, 0, 0, 1);
    return K;
}

// Half the correspondences are random pixels; a noisy quality ranks the
// clean ones higher on average, as a matcher's distances would.
Problem makeProblem(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::normal_distribution<float> pixelNoise(0.0f, 0.5f);
    std::normal_distribution<double> quality(0.0, 0.6);
    Problem p;
    p.rvec = cv::Vec3d(0.3 * unit(rng), 0.3 * unit(rng), 0.3 * unit(rng));
    p.tvec = cv::Vec3d(0.3 * unit(rng), 0.3 * unit(rng), 4.0 + unit(rng));
    std::vector<cv::Point3f> points;
    for (int i = 0; i < POINTS; ++i)
        points.emplace_back(float(unit(rng)), float(unit(rng)), float(0.5 * unit(rng)));
    std::vector<cv::Point2f> projected;
    cv::projectPoints(points, p.rvec, p.tvec, cameraMatrix(), cv::noArray(), projected);
    std::uniform_real_distribution<float> x(0.0f, 640.0f);
    std::uniform_real_distribution<float> y(0.0f, 480.0f);
    std::vector<std::pair<double, int>> ranking;
    for (int i = 0; i < POINTS; ++i) {
        const bool outlier = i % 2 == 0;
        projected[i] =
            outlier ? cv::Point2f(x(rng), y(rng)) : projected[i] + cv::Point2f(pixelNoise(rng), pixelNoise(rng));
        ranking.emplace_back((outlier ? 0.0 : 1.0) + quality(rng), i);
    }
    std::sort(ranking.begin(), ranking.end(), std::greater<>());
    for (const auto& [score, i] : ranking) {
        p.object.push_back(points[i]);
        p.image.push_back(projected[i]);
        p.ids.push_back(i);
    }
    return p;
}

const std::vector<Problem>& problems() {
    static const std::vector<Problem> all = [] {
        std::vector<Problem> out;
        for (int i = 0; i < PROBLEMS; ++i)
            out.push_back(makeProblem(1000 + i));
        return out;
    }();
    return all;
}

bool close(const Problem& p, const cv::Mat& rvec, const cv::Mat& tvec) {
    if (rvec.total() != 3 || tvec.total() != 3)
        return false;
    cv::Matx33d R;
    cv::Matx33d Rt;
    cv::Rodrigues(rvec, R);
    cv::Rodrigues(p.rvec, Rt);
    const double angle = std::acos(std::clamp((cv::trace(R * Rt.t()) - 1) / 2, -1.0, 1.0)) * 180 / CV_PI;
    cv::Mat t64;
    tvec.convertTo(t64, CV_64F);
    const cv::Vec3d t(t64.at<double>(0), t64.at<double>(1), t64.at<double>(2));
    return angle < 3.0 && cv::norm(t - p.tvec) < 0.03 * cv::norm(p.tvec);
}

bool localiseProsac(const Problem& p, std::uint64_t seed) {
    cv::Mat rvec;
    cv::Mat tvec;
    int iterations = 0;
    const bool found = OE::Localizer::solvePnPProsac(
        p.object, p.image, p.ids, p.ids, cameraMatrix(), cv::noArray(), rvec, tvec, false, 0, 1000, POINTS, POINTS, 10,
        THRESHOLD_PX, 0.99, false, cv::Mat(), std::nullopt, cv::noArray(), seed, iterations, 0.01, true, true);
    return found && close(p, rvec, tvec);
}

bool localiseRansacP3P(const Problem& p, std::uint64_t) {
    cv::Mat rvec;
    cv::Mat tvec;
    // The same pixel bound: PROSAC's threshold is compared squared with the distance.
    const bool found = cv::solvePnPRansac(p.object, p.image, cameraMatrix(), cv::noArray(), rvec, tvec, false, 1000,
                                          THRESHOLD_PX * THRESHOLD_PX, 0.99, cv::noArray(), cv::SOLVEPNP_P3P);
    return found && close(p, rvec, tvec);
}

bool localiseUsacProsac(const Problem& p, std::uint64_t seed) {
    cv::UsacParams params;
    params.confidence = 0.99;
    params.maxIterations = 1000;
    params.sampler = cv::SAMPLING_PROSAC;
    params.threshold = THRESHOLD_PX * THRESHOLD_PX;
    params.randomGeneratorState = static_cast<int>(seed);
    params.isParallel = false;
    cv::Mat rvec;
    cv::Mat tvec;
    cv::Mat inliers;
    cv::Mat K = cameraMatrix().clone();
    const bool found = cv::solvePnPRansac(p.object, p.image, K, cv::noArray(), rvec, tvec, inliers, params);
    return found && close(p, rvec, tvec);
}

template <class Baseline>
void pairedAgainst(benchmark::State& state, Baseline baseline) {
    int prosacSuccesses = -1;
    int baselineSuccesses = -1;
    const auto roundOf = [](auto localise, int& successes) {
        int ok = 0;
        const double seconds = BenchSupport::secondsOf([&] {
            for (int i = 0; i < PROBLEMS; ++i)
                ok += localise(problems()[i], static_cast<std::uint64_t>(i + 1));
        });
        successes = ok;
        return seconds;
    };
    problems();
    BenchSupport::runPaired(
        state, [&] { return roundOf(localiseProsac, prosacSuccesses); },
        [&] { return roundOf(baseline, baselineSuccesses); }, PROBLEMS);
    state.counters["success_measured"] = static_cast<double>(prosacSuccesses) / PROBLEMS;
    state.counters["success_baseline"] = static_cast<double>(baselineSuccesses) / PROBLEMS;
}

void BM_PnPProsacVsRansacP3P(benchmark::State& state) { pairedAgainst(state, localiseRansacP3P); }
BENCHMARK(BM_PnPProsacVsRansacP3P)->UseManualTime()->Iterations(ROUNDS)->Unit(benchmark::kMillisecond);

void BM_PnPProsacVsUsacProsac(benchmark::State& state) { pairedAgainst(state, localiseUsacProsac); }
BENCHMARK(BM_PnPProsacVsUsacProsac)->UseManualTime()->Iterations(ROUNDS)->Unit(benchmark::kMillisecond);

}  // namespace
