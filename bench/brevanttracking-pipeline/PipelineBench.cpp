// Costs of the face pipeline's hot paths against plain baselines, measured
// alternately in one run (bench/support/PairedRatio.h): box-blur sampling against its
// own scalar path and against OpenCV's blur plus a nearest remap of the same points,
// the compiled pipeline against direct virtual calls (allocations counted), and the
// shape fit against Eigen's umeyama.

#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/DependencyGraph.h"
#include "Src/BrevantTracking/Imaging/Interpolations/BoxBlurInterpolation.h"
#include "Src/BrevantTracking/Processing/PipelineCompiler.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Utilities/XorshiftRng.h"
#include "bench/support/PairedRatio.h"

namespace {
// Replaces the global operator new and delete so that heap use can be counted, then times four
// paths of the face pipeline against baselines. Each benchmark prepares its inputs once and hands
// two lambdas to runPaired: the first runs the library code, the second the baseline, and both
// return their own seconds. The pipeline benchmark also reads the shared counter before and after
// its timed loop and reports allocations per frame. Results pass through DoNotOptimize so that the
// work cannot be dropped as unused.
std::atomic<std::uint64_t> allocations{0};
// free is read through a volatile pointer at each release, so the compiler cannot tell which
// function runs and does not pair free with new.
void (*volatile release)(void*) = &std::free;
// Alignment 0 stands for plain new and takes the malloc branch. Over-aligned requests need
// aligned_alloc, with the size rounded up to a multiple of the alignment: 100 bytes at 64 become
// 128. A plain request for 0 bytes becomes 1, since malloc(0) may return null, which would be
// taken for a failure here.
void* counted(std::size_t size, std::size_t alignment) {
    // Relaxed order is enough: only the total matters, and no other data is published through the
    // counter.
    allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
}  // namespace

// These replace the operators for the whole program, so library code that uses new is counted too,
// while direct malloc calls are not. The aligned array forms need no replacement, as the standard
// defaults forward to the aligned single-object ones below.
void* operator new(std::size_t size) { return counted(size, 0); }
void* operator new[](std::size_t size) { return counted(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return counted(size, static_cast<std::size_t>(alignment));
}
// Memory from malloc and from aligned_alloc both goes back through free, so the size and alignment
// arguments can be ignored.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

using namespace BV;

constexpr int POINTS = 2000;

// A fixed pattern keeps runs comparable: row 100, column 50 holds (700 + 150) % 256 = 82.
cv::Mat picture() {
    cv::Mat image(720, 1280, CV_8U);
    for (int r = 0; r < image.rows; ++r)
        for (int c = 0; c < image.cols; ++c)
            image.at<unsigned char>(r, c) = static_cast<unsigned char>((r * 7 + c * 3) % 256);
    return image;
}

// Remainders below 12700 and 7100 give at most x = 1271.9 and y = 711.9, so a 3 x 3 window around
// a point does not cross the right or bottom edge of the 1280 x 720 picture. Change these limits
// together with the picture size.
std::vector<Point<float>> samplePoints() {
    XorshiftRng rng;
    std::vector<Point<float>> points;
    for (int i = 0; i < POINTS; ++i)
        points.push_back({static_cast<float>(rng() % 12700) / 10.0f + 2, static_cast<float>(rng() % 7100) / 10.0f + 2});
    return points;
}

void BM_BoxBlurAgainstScalar(benchmark::State& state) {
    cv::Mat image = picture();
    BoxBlurInterpolation blur = BoxBlurInterpolation(ImageCRef(image), 0, 3, 3);
    std::vector<Point<float>> points = samplePoints();
    std::vector<short> values(POINTS);
    AffineTransform2D<float> identity;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                blur.evaluate(std::span<Point<float>>(points), identity, values);
                benchmark::DoNotOptimize(values.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // The same 3 x 3 means, one point at a time in plain code.
                for (std::size_t i = 0; i < points.size(); ++i) {
                    // Subtracting 0.5 before truncation puts the window's centre on the nearest
                    // pixel: x = 100.7 gives u = 100, so columns 100 to 102 with centre 101.
                    int u = std::clamp(static_cast<int>(points[i].x - 0.5f), 0, image.cols - 3);
                    int v = std::clamp(static_cast<int>(points[i].y - 0.5f), 0, image.rows - 4);
                    int sum = 0;
                    for (int r = v; r < v + 3; ++r)
                        for (int c = u; c < u + 3; ++c)
                            sum += image.at<unsigned char>(r, c);
                    // Nine bytes sum to at most 2295, so the mean fits a short; the integer
                    // division rounds down.
                    values[i] = static_cast<short>(sum / 9);
                }
                benchmark::DoNotOptimize(values.data());
            });
        },
        POINTS);
}
// The lambdas do their own timing, so manual time is needed; the clock around a whole iteration
// would also cover setup and both sides together.
BENCHMARK(BM_BoxBlurAgainstScalar)->UseManualTime();

void BM_BoxBlurAgainstOpenCV(benchmark::State& state) {
    cv::Mat image = picture();
    BoxBlurInterpolation blur = BoxBlurInterpolation(ImageCRef(image), 0, 3, 3);
    std::vector<Point<float>> points = samplePoints();
    std::vector<short> values(POINTS);
    cv::Mat mapX(1, POINTS, CV_32F), mapY(1, POINTS, CV_32F), blurred, sampled;
    for (int i = 0; i < POINTS; ++i) {
        // The maps are filled before timing, so the baseline pays only for the blur and the
        // lookup.
        mapX.at<float>(0, i) = points[static_cast<std::size_t>(i)].x;
        mapY.at<float>(0, i) = points[static_cast<std::size_t>(i)].y;
    }
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                blur.evaluate(std::span<Point<float>>(points), AffineTransform2D<float>{}, values);
                benchmark::DoNotOptimize(values.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // All 921,600 pixels are blurred to serve 2,000 samples. The output matrices live
                // outside the lambda, so their buffers are reused after the first round.
                cv::blur(image, blurred, cv::Size(3, 3));
                cv::remap(blurred, sampled, mapX, mapY, cv::INTER_NEAREST);
                benchmark::DoNotOptimize(sampled.data);
            });
        },
        POINTS);
}
BENCHMARK(BM_BoxBlurAgainstOpenCV)->UseManualTime();

class NoOpStage : public PipelineStage {
    BV_OBJECT_HANDLE(NoOpStage, PipelineStage)

public:
    NoOpStage() { Detail::ObjectDetails::setClass<NoOpStage>(*this); }
    bool execute(Frame&) override { return true; }
};

constexpr int STAGES = 20;
constexpr int FRAMES = 1000;

void BM_CompiledPipelineAgainstVirtualCalls(benchmark::State& state) {
    List<Object> nodes;
    // Sized up front because direct keeps pointers to the elements; growing the vector later would
    // leave them dangling.
    std::vector<NoOpStage> stages(STAGES);
    std::vector<PipelineStage*> direct;
    for (int i = 0; i < STAGES; ++i) {
        NoOpStage& stage = stages[static_cast<std::size_t>(i)];
        // The names form a chain: stage 3 depends on "s2" and outputs "s3", while stage 0 depends
        // on nothing.
        if (i > 0)
            DependencyGraph::setDependsOn(stage, String::format("s%d", i - 1));
        DependencyGraph::setOutput(stage, String::format("s%d", i));
        nodes.add(stage);
        direct.push_back(&stage);
    }
    DependencyGraph graph;
    graph.setNodes(nodes);
    PipelineCompiler compiler(graph);
    PipelineContext context;
    // "s19" is the output of the last stage, and through the chain it needs all 20. Change it
    // together with STAGES.
    CompiledPipeline pipeline = compiler.compile(context, {"s19"}, false);
    Frame frame;
    // Run once before measuring, so that first-frame work enters neither the times nor the
    // allocation count.
    pipeline(frame);  // the switching frame
    std::uint64_t pipelineAllocations = 0, frames = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            std::uint64_t before = allocations.load();
            double seconds = BenchSupport::secondsOf([&] {
                for (int f = 0; f < FRAMES; ++f)
                    benchmark::DoNotOptimize(pipeline(frame));
            });
            // Only this side adds its difference, so allocations made by the direct calls stay out
            // of the result.
            pipelineAllocations += allocations.load() - before;
            frames += FRAMES;
            return seconds;
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int f = 0; f < FRAMES; ++f)
                    for (PipelineStage* stage : direct)
                        benchmark::DoNotOptimize(stage->process(frame, context));
            });
        },
        FRAMES);
    // Guards against division by zero if the pipeline lambda never ran.
    state.counters["allocations_per_frame"] =
        frames ? static_cast<double>(pipelineAllocations) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_CompiledPipelineAgainstVirtualCalls)->UseManualTime();

void BM_FitAgainstUmeyama(benchmark::State& state) {
    constexpr int LANDMARKS = 68;
    XorshiftRng rng;
    std::vector<Point<float>> local, targets;
    SimilarityTransform2D<float> truth{1.3f, 0.4f, 200, 150};
    for (int i = 0; i < LANDMARKS; ++i) {
        Point<float> p{static_cast<float>(rng() % 2000) / 1000.0f - 1, static_cast<float>(rng() % 2000) / 1000.0f - 1};
        local.push_back(p);
        // The targets are the exact image of the local points under one similarity, so both fits
        // have a noise-free solution to find.
        targets.push_back(truth(p));
    }
    Shape2D shape;
    shape.setLocalLandmarks(local);
    // Dynamic sizes: Eigen's fixed 2-vectors trip a false array-bounds warning of GCC 12.
    Eigen::MatrixXf from(2, LANDMARKS), to(2, LANDMARKS);
    for (int i = 0; i < LANDMARKS; ++i) {
        // umeyama expects one point per column, hence 2 rows and 68 columns.
        from.col(i) << local[static_cast<std::size_t>(i)].x, local[static_cast<std::size_t>(i)].y;
        to.col(i) << targets[static_cast<std::size_t>(i)].x, targets[static_cast<std::size_t>(i)].y;
    }
    constexpr int FITS = 1000;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < FITS; ++i) {
                    // The fit writes its result into the shape, so each pass starts from an
                    // unfitted copy; the time of that copy counts.
                    Shape2D copy = shape;
                    ShapeUtils::fitAndSetProjections(copy, targets);
                    benchmark::DoNotOptimize(copy.getTransform2D().a);
                }
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < FITS; ++i) {
                    // The last argument asks for a scale as well, which makes the baseline solve
                    // for a similarity and not just a rigid motion.
                    Eigen::MatrixXf fit = Eigen::umeyama(from, to, true);
                    benchmark::DoNotOptimize(fit(0, 0));
                }
            });
        },
        FITS);
}
BENCHMARK(BM_FitAgainstUmeyama)->UseManualTime();

}  // namespace
