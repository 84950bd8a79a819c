// The normal-equation accumulation against Eigen on the same packets, and
// the detect-and-track driver over ten tracked models against calling
// their trackers directly, each pair run alternately in one benchmark.
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <random>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/OE/Common/LeastSquares.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/NFT/BackgroundExecutor.h"
#include "src/OE/Tracking/Combined.h"
#include "src/OE/Tracking/testing/TrackingFixtures.h"

namespace {

constexpr int PACKETS = 4096;

// AccumJtJ6 + AccumJtR against the upper rank update and J^T r over the
// same 4 x 4096 rows, held as Eigen's row-major pixel rows.
void BM_AccumJtJ6AndJtRVsEigen(benchmark::State& state) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float, Eigen::aligned_allocator<float>> lanes(PACKETS * 24), residuals(PACKETS * 4);
    for (float& v : lanes)
        v = value(random);
    for (float& v : residuals)
        v = value(random);
    Eigen::Matrix<float, Eigen::Dynamic, 6, Eigen::RowMajor> rows(PACKETS * 4, 6);
    Eigen::VectorXf r(PACKETS * 4);
    for (int g = 0; g < PACKETS; ++g)
        for (int lane = 0; lane < 4; ++lane) {
            for (int k = 0; k < 6; ++k)
                rows(g * 4 + lane, k) = lanes[g * 24 + 4 * k + lane];
            r(g * 4 + lane) = residuals[g * 4 + lane];
        }
    double h[36] = {}, g[6] = {};
    Eigen::Matrix<float, 6, 6> eigenH = Eigen::Matrix<float, 6, 6>::Zero();
    Eigen::Matrix<float, 6, 1> eigenG = Eigen::Matrix<float, 6, 1>::Zero();
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                OE::AccumJtJ6(lanes.data(), h, 1.0f, PACKETS, 6, 24);
                OE::AccumJtR(lanes.data(), residuals.data(), g, 1.0f, PACKETS, 6);
                benchmark::DoNotOptimize(h);
                benchmark::DoNotOptimize(g);
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                eigenH.selfadjointView<Eigen::Upper>().rankUpdate(rows.transpose());
                eigenG.noalias() += rows.transpose() * r;
                benchmark::DoNotOptimize(eigenH.data());
                benchmark::DoNotOptimize(eigenG.data());
            });
        });
}
BENCHMARK(BM_AccumJtJ6AndJtRVsEigen)->UseManualTime();

// Ten models locked on and never lost: one DetectAndTrack against the ten
// Track calls it makes, on the same frame.
void BM_DetectAndTrackVsDirectTrack(benchmark::State& state) {
    namespace Combined = OE::Tracking::Combined;
    namespace Multi = OE::Tracking::Multi;
    OE::Testing::TrackerScript::instance().reset();
    std::vector<Multi::ModelPtr> models;
    std::vector<OE::PrivateData<Multi::InternalState>> direct;
    const OE::FrameData frame = OE::Testing::frameNumbered(0);
    for (int i = 0; i < 10; ++i) {
        OE::Testing::ModelScript script;
        script.detectAlways = true;
        models.push_back(OE::Testing::naturalModel<OE::NFT::ImageModel>(0, script));
        direct.push_back(*Multi::InitTracking(models.back(), frame, OE::Pose(), {}));
    }
    OE::BackgroundExecutor executor(false);
    auto combined = Combined::Init(std::make_shared<OE::SystemFileFactory>("."), {100, false, {}}, executor);
    std::tie(std::ignore, combined) = Combined::DetectAndTrack(frame, models, combined);  // locks all ten on
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                auto [tracked, next] = Combined::DetectAndTrack(frame, models, std::move(combined));
                combined = std::move(next);
                benchmark::DoNotOptimize(tracked.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (auto& handle : direct) {
                    auto result = Multi::Track(frame, std::move(handle));
                    handle = std::move(result->state);
                    benchmark::DoNotOptimize(result->pose);
                }
            });
        });
    OE::Testing::TrackerScript::instance().reset();
}
BENCHMARK(BM_DetectAndTrackVsDirectTrack)->UseManualTime();

}  // namespace
