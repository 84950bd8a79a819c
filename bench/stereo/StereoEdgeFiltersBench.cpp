// The stereo SDK's edge-aware filters, solver and flow, each against its
// nearest OpenCV (or Eigen) peer, run alternately in one benchmark at 320x240
// and 1280x960. "new_blocks" counts pool blocks made after the warm-up round.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/video/tracking.hpp>
#include <opencv2/ximgproc.hpp>

#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVGlobalSmoother_FilterBank.h"
#include "src/PellinCV/Depth/ORVGuidedFilter.h"
#include "src/PellinCV/Depth/ORVJointBilateralFilter.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORVPolyRectification.h"
#include "src/PellinCV/Depth/ORV_Solve.h"
#include "src/PellinCV/Depth/ORV_lkpyramid.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace {

using namespace ORV_STEREO;

// Each benchmark here silences the log, prepares its inputs and then hands a measured and a
// baseline lambda to pairedWithPool, which warms up the first and times both in turn. The image
// benchmarks take the width as their argument and derive a 4:3 size from it, so 320 gives 240
// rows; the solver ones use a fixed batch of systems instead. Each function owns its pool, so
// blocks are reused between rounds but not between benchmarks. Apart from the inpainting, the
// measured side draws its scratch memory from that pool.
cv::Size sizeOf(const benchmark::State& state) {
    return cv::Size(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) * 3 / 4);
}

// The blur makes neighbouring pixels alike, as in a picture, where raw noise would put an edge at
// each pixel. Being a weighted mean, it keeps the values within the drawn range for both 8-bit and
// float images.
cv::Mat smoothRandom(cv::Size size, int type) {
    cv::Mat m(size, type);
    cv::randu(m, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(9, 9), 3);
    return m;
}

void quiet() { StereoLog::ReportingLevel() = logINFO; }

// Runs `measured` once as warm-up, then paired; records pool growth after it.
template <class M, class B>
void pairedWithPool(benchmark::State& state, ORVBufferPool& pool, M&& measured, B&& baseline) {
    // This untimed call lets the pool and the output matrices allocate what they need, so the
    // rounds below measure the steady state. The baseline gets no such call.
    measured();
    const auto warmBlocks = pool.blockCount();
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf(measured); }, [&] { return BenchSupport::secondsOf(baseline); });
    // Zero means the paired rounds managed with the blocks that the warm-up left behind.
    state.counters["new_blocks"] = static_cast<double>(pool.blockCount() - warmBlocks);
}

// One guide serves three filters. The bank takes the guide once per round, while the OpenCV call
// takes it anew for each sigma and so repeats the guide work three times.
void BM_SmootherBank(benchmark::State& state) {
    quiet();
    const cv::Size size = sizeOf(state);
    ORVBufferPool pool;
    const cv::Mat guide = smoothRandom(size, CV_8UC3);
    const cv::Mat source = smoothRandom(size, CV_32F);
    const float sigmas[] = {2.0f, 1.0f, 6.0f};
    ORV_FastGlobalSmoother_FilterBank bank(sigmas, 3);
    // These are the same lambda, attenuation and iteration count as the peer call gets below; they
    // must be changed together to keep the comparison fair.
    bank.UpdateParameters(50.0, 0.25, 3);
    cv::Mat out[3], peer[3];
    pairedWithPool(
        state, pool,
        [&] {
            bank.SetGuide(pool, guide);
            for (int k = 0; k < 3; ++k)
                bank.filter(k, source, out[k]);
        },
        [&] {
            for (int k = 0; k < 3; ++k)
                cv::ximgproc::fastGlobalSmootherFilter(guide, source, peer[k], 50.0, sigmas[k], 0.25, 3);
        });
}
BENCHMARK(BM_SmootherBank)->Arg(320)->Arg(1280)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GuidedFull(benchmark::State& state) {
    quiet();
    const cv::Size size = sizeOf(state);
    ORVBufferPool pool;
    const cv::Mat guide = smoothRandom(size, CV_8UC3);
    const cv::Mat source = smoothRandom(size, CV_32F);
    ORVGuidedFilter filter(&pool);
    cv::Mat out, peer;
    pairedWithPool(
        state, pool,
        [&] {
            // The guide is set inside the timed part because the one-shot OpenCV function also has
            // to process its guide on each call.
            filter.SetGuideImg(guide, 4, 100.0f);
            filter.Filter(guide, source, out, nullptr);
        },
        [&] { cv::ximgproc::guidedFilter(guide, source, peer, 4, 100.0); });
}
BENCHMARK(BM_GuidedFull)->Arg(320)->Arg(1280)->UseManualTime()->Unit(benchmark::kMillisecond);

// Filters at half size and writes the result with the full image as guide. The peer has no such
// mode, so it runs at full size with radius 8, which spans the same part of the picture as radius
// 4 does at half size.
void BM_GuidedDoubling(benchmark::State& state) {
    quiet();
    const cv::Size size = sizeOf(state);
    ORVBufferPool pool;
    const cv::Mat full = smoothRandom(size, CV_8UC1);
    cv::Mat small;
    // For the argument 320 this averages 320x240 down to 160x120, a whole 2x2 block per pixel.
    cv::resize(full, small, size / 2, 0, 0, cv::INTER_AREA);
    ORVGuidedFilter filter(&pool);
    cv::Mat out, peer;
    pairedWithPool(
        state, pool,
        [&] {
            filter.SetGuideImg(small, 4, 100.0f);
            filter.Filter(full, small, out, nullptr);
        },
        [&] { cv::ximgproc::guidedFilter(full, full, peer, 8, 100.0); });
}
BENCHMARK(BM_GuidedDoubling)->Arg(320)->Arg(1280)->UseManualTime()->Unit(benchmark::kMillisecond);

// range(1): 0 an 8-bit colour joint over an 8-bit map, 1 both float.
void BM_JointBilateral(benchmark::State& state) {
    quiet();
    const cv::Size size = sizeOf(state);
    ORVBufferPool pool;
    cv::Mat joint = smoothRandom(size, CV_8UC3);
    cv::Mat source = smoothRandom(size, CV_8UC1);
    if (state.range(1) == 1) {
        // Only the joint image is scaled to 0..1; the source keeps its 0..255 range, since the
        // colour sigma applies to the joint image alone.
        joint.convertTo(joint, CV_32F, 1.0 / 255);
        source.convertTo(source, CV_32F);
    }
    // The sigma follows the scale of the joint image: 0.1 on 0..1 corresponds to 25.5 on 0..255,
    // close to the 20 of the 8-bit case.
    const double sigmaColor = state.range(1) == 1 ? 0.1 : 20.0;
    cv::Mat out, peer;
    pairedWithPool(
        state, pool,
        [&] { ORVJointBilateralFilter(joint, source, out, 5, sigmaColor, 2.0, cv::BORDER_REFLECT_101, &pool); },
        [&] { cv::ximgproc::jointBilateralFilter(joint, source, peer, 5, sigmaColor, 2.0, cv::BORDER_REFLECT_101); });
}
BENCHMARK(BM_JointBilateral)
    ->Args({320, 0})
    ->Args({1280, 0})
    ->Args({320, 1})
    ->Args({1280, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One timed sample covers this many solves, as a single small one would be short next to the cost
// of reading the clock.
constexpr int SOLVES = 256;

// Overdetermined systems of 400 equations in 10 unknowns, to be solved by least squares. The fixed
// seed gives both solver benchmarks the same numbers.
struct Systems {
    std::vector<cv::Mat> a, b;
    Systems() {
        cv::RNG rng(5);
        for (int i = 0; i < SOLVES; ++i) {
            a.emplace_back(400, 10, CV_32F);
            b.emplace_back(400, 1, CV_32F);
            rng.fill(a.back(), cv::RNG::UNIFORM, -1, 1);
            rng.fill(b.back(), cv::RNG::UNIFORM, -1, 1);
        }
    }
};

void BM_SolveVsOpenCV(benchmark::State& state) {
    quiet();
    const Systems systems;
    ORVBufferPool pool;
    cv::Mat x;
    pairedWithPool(
        state, pool,
        [&] {
            for (int i = 0; i < SOLVES; ++i)
                ORVSolve(pool, systems.a[static_cast<std::size_t>(i)], systems.b[static_cast<std::size_t>(i)], x);
        },
        [&] {
            // The systems are not square, so OpenCV's default LU method would not accept them; QR
            // gives the least-squares solution.
            for (int i = 0; i < SOLVES; ++i)
                cv::solve(systems.a[static_cast<std::size_t>(i)], systems.b[static_cast<std::size_t>(i)], x,
                          cv::DECOMP_QR);
        });
}
BENCHMARK(BM_SolveVsOpenCV)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SolveVsEigen(benchmark::State& state) {
    quiet();
    const Systems systems;
    ORVBufferPool pool;
    std::vector<Eigen::MatrixXf> a;
    std::vector<Eigen::VectorXf> b;
    for (int i = 0; i < SOLVES; ++i) {
        const cv::Mat& m = systems.a[static_cast<std::size_t>(i)];
        // cv::Mat stores rows one after another while MatrixXf stores columns, so the map must say
        // RowMajor. Without it the element at offset 1, which is (0, 1), would be read as (1, 0).
        // The copy into Eigen's own layout happens here, outside the timing.
        a.emplace_back(Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
            m.ptr<float>(), m.rows, m.cols));
        b.emplace_back(Eigen::Map<const Eigen::VectorXf>(systems.b[static_cast<std::size_t>(i)].ptr<float>(), 400));
    }
    cv::Mat x;
    Eigen::VectorXf solution;
    pairedWithPool(
        state, pool,
        [&] {
            for (int i = 0; i < SOLVES; ++i)
                ORVSolve(pool, systems.a[static_cast<std::size_t>(i)], systems.b[static_cast<std::size_t>(i)], x);
        },
        [&] {
            for (int i = 0; i < SOLVES; ++i) {
                // Factorises anew for each system, because ORVSolve also starts from the plain
                // matrix.
                solution = a[static_cast<std::size_t>(i)].householderQr().solve(b[static_cast<std::size_t>(i)]);
                benchmark::DoNotOptimize(solution.data());
            }
        });
}
BENCHMARK(BM_SolveVsEigen)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Flow(benchmark::State& state) {
    quiet();
    const cv::Size size = sizeOf(state);
    ORVBufferPool pool;
    const cv::Mat first = smoothRandom(size, CV_8UC1);
    cv::Mat second;
    // warpAffine inverts this matrix itself, so it describes the forward motion: a feature at
    // (100, 50) in the first image lies at (101.3, 49.3) in the second.
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 1.3, 0, 1, -0.7);
    cv::warpAffine(first, second, shift, size, cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
    std::vector<cv::Point2f> points;
    // The margin of 12 pixels keeps the 11x11 window, which reaches 5 pixels to each side, inside
    // the image at full resolution.
    cv::RNG rng(9);
    for (int i = 0; i < 2000; ++i)
        points.emplace_back(rng.uniform(12.f, size.width - 12.f), rng.uniform(12.f, size.height - 12.f));
    ORV_SparsePyrLKOpticalFlow flow;
    flow.winSize = cv::Size(11, 11);
    flow.maxLevel = 2;
    flow.criteria = cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.1);
    // With this flag the output points are read as the starting guess, so they must hold one entry
    // per input point before the call.
    flow.flags = LucasKanadeFlags::USE_INITIAL_FLOW;
    std::vector<cv::Point2f> mine, peer;
    std::vector<uchar> status, peerStatus;
    std::vector<float> err, peerErr;
    pairedWithPool(
        state, pool,
        [&] {
            // Resets the guess that the last round overwrote with its answer. Otherwise later
            // rounds would start at the solution and stop after very few iterations.
            mine = points;
            flow.calc(&pool, first, second, points, mine, status, err);
        },
        [&] {
            peer = points;
            // The peer takes its settings from the flow object, so a change there reaches both
            // sides. The flags value goes through unchanged and has to agree with OpenCV's
            // numbering.
            cv::calcOpticalFlowPyrLK(first, second, points, peer, peerStatus, peerErr, flow.winSize, flow.maxLevel,
                                     flow.criteria, flow.flags, flow.minEigThreshold);
        });
}
BENCHMARK(BM_Flow)->Arg(320)->Arg(1280)->UseManualTime()->Unit(benchmark::kMillisecond);

// The inpainting is not given the pool, so new_blocks stays 0 here; the pool only satisfies
// pairedWithPool.
void BM_BandedInpaint(benchmark::State& state) {
    quiet();
    const cv::Size size = sizeOf(state);
    ORVBufferPool pool;
    cv::Mat map(size, CV_32FC2);
    cv::randu(map, 0, 1);
    cv::GaussianBlur(map, map, cv::Size(9, 9), 3);
    cv::Mat mask(size, CV_8U, cv::Scalar(0));
    cv::RNG rng(11);
    // The number of holes grows with the area, 384 at 320x240 and 6144 at 1280x960, so their
    // density is the same at both sizes.
    for (int i = 0; i < size.area() / 200; ++i)
        cv::circle(mask, cv::Point(rng.uniform(0, size.width), rng.uniform(0, size.height)), 2, cv::Scalar(255),
                   cv::FILLED);
    map.setTo(cv::Scalar::all(0), mask);
    const cv::Rect whole(0, 0, size.width, size.height);
    const int parts = ORVMultiThreadingManager::m_numThreads.load();
    cv::Mat work, plane, peer;
    // cv::inpaint takes float images with one channel only, so the peer fills one plane where the
    // measured side gets both. The plane is taken after the holes were zeroed.
    cv::extractChannel(map, plane, 0);
    pairedWithPool(
        state, pool,
        [&] {
            // The filling works in place, so each round needs the holes back. This copy is part of
            // the measured time.
            map.copyTo(work);
            // One index per part, with as many parts as the thread setting had when the benchmark
            // began.
            cv::parallel_for_(cv::Range(0, parts), ComputeInpaintParallel(parts, work, mask, whole));
        },
        [&] { cv::inpaint(plane, mask, peer, 1.0, cv::INPAINT_NS); });
}
BENCHMARK(BM_BandedInpaint)->Arg(320)->Arg(1280)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
