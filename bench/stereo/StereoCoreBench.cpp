// Direct rectification against cv::remap with the composed map, an engine
// pass against calling the same modules directly, and the two confidence
// consumers against a plain loop, run alternately.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/PellinCV/Depth/ORVAlignmentModel.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVConfidence.h"
#include "src/PellinCV/Depth/ORVEngine.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace {

// Times three parts of the stereo core, each against a simpler way to do the same job. A benchmark
// builds its inputs first, then gives runPaired two callables that return seconds, so only the
// work inside secondsOf is timed and setup stays out. Manual time is registered because the
// durations come from those callables. The log level and the thread count are shared by the whole
// process, so benchmarks set what they need at their start.
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 960;
constexpr int MODULES = 10;

// A gentle warp and a map that both stay inside their images.
const cv::Matx33f WARP(0.98f, 0.02f, 6.3f, -0.015f, 0.99f, 25.1f, 0.0f, 0.00001f, 1.0f);

// Holds the two separate inputs and their composition: composed samples lut at the warped position
// of each output pixel, so a single remap through it equals the warp followed by the map.
struct RectificationInputs {
    cv::Mat source;
    cv::Mat lut;
    cv::Mat composed;

    RectificationInputs() : source(HEIGHT + 80, WIDTH + 80, CV_8UC3), lut(HEIGHT + 80, WIDTH + 80, CV_32FC2) {
        cv::randu(source, 0, 256);
        for (int y = 0; y < lut.rows; ++y)
            for (int x = 0; x < lut.cols; ++x)
                lut.at<cv::Vec2f>(y, x) = cv::Vec2f(0.95f * x + 3.17f + 0.001f * y, 0.97f * y + 2.21f);
        cv::Mat hx(HEIGHT, WIDTH, CV_32F), hy(HEIGHT, WIDTH, CV_32F);
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                // The offsets keep the warped points inside lut: at the top right corner (1279, 0)
                // the row is -0.015 * 1279 + 25.1, about 5.9, and not above row 0.
                const cv::Vec3f p = WARP * cv::Vec3f(static_cast<float>(x), static_cast<float>(y), 1.0f);
                hx.at<float>(y, x) = p[0] / p[2];
                hy.at<float>(y, x) = p[1] / p[2];
            }
        cv::remap(lut, composed, hx, hy, cv::INTER_LINEAR);
    }
};

void BM_DirectRectification(benchmark::State& state) {
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logINFO;
    // Static, since the library may call this function several times per argument while it settles
    // on an iteration count.
    static const RectificationInputs inputs;
    ORV_STEREO::ORVAlignmentModel model;
    // The remap side has no row polynomial, so with argument 1 the ratio also carries the cost of
    // that term.
    model.usePolynomial = state.range(0) != 0;
    model.polyCoeffs[2][12] = 0.001f;  // a slight row correction
    cv::Mat rectified, remapped;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                model.ComputeDirectRectification(inputs.lut, inputs.source, rectified, WIDTH, HEIGHT, WARP, false,
                                                 true);
            });
        },
        [&] {
            return BenchSupport::secondsOf(
                [&] { cv::remap(inputs.source, remapped, inputs.composed, cv::noArray(), cv::INTER_LINEAR); });
        });
}
// 0: homography and map only; 1: with the row polynomial.
BENCHMARK(BM_DirectRectification)->Arg(0)->Arg(1)->UseManualTime();

// Does next to nothing per frame, so that the time of a pass is mostly the cost of reaching the
// modules. The counter belongs to the caller and is shared by both module lists.
class CountingModule : public ORV_STEREO::ORVModule {
public:
    explicit CountingModule(int& counter) : ORVModule("counting"), m_counter(counter) {}
    bool ProcessFrame(ORV_STEREO::ORVCommonData* data) override {
        m_pCommonData = data;
        benchmark::DoNotOptimize(++m_counter);
        return true;
    }

private:
    int& m_counter;
};

void BM_EnginePass(benchmark::State& state) {
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logINFO;  // no per-module lines
    ORV_STEREO::ORVCommonStereoData data;
    ORV_STEREO::ORVStereoEngine engine(&data, &data);
    int counter = 0;
    std::vector<std::unique_ptr<ORV_STEREO::ORVModule>> direct;
    for (int i = 0; i < MODULES; ++i) {
        engine.RegisterModule(std::make_unique<CountingModule>(counter), false, false, false);
        direct.push_back(std::make_unique<CountingModule>(counter));
    }
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { benchmark::DoNotOptimize(engine.Run()); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                // Calls through the base pointer, so the baseline pays for virtual dispatch too
                // and the difference is what the engine adds around the calls.
                for (auto& module : direct)
                    benchmark::DoNotOptimize(module->ProcessFrame(&data));
            });
        });
}
BENCHMARK(BM_EnginePass)->UseManualTime();

// 0: UpdateConfidenceBasedOnDiff, 1: FillLowConfidenceWithFiller, on one
// thread over a 640x480 map, against the same formula pixel by pixel.
void BM_ConfidenceConsumers(benchmark::State& state) {
    const bool fill = state.range(0) != 0;
    ORV_STEREO::ORVMultiThreadingManager::m_numThreads = 1;
    cv::Mat a(480, 640, CV_32F), b(480, 640, CV_32F), conf(480, 640, CV_32F), mask(480, 640, CV_8U);
    cv::randu(a, -40.0f, 0.0f);
    cv::randu(b, -40.0f, 0.0f);
    cv::randu(conf, 0.0f, 1.0f);
    // The upper bound is exclusive, so this draws 0 or 1 and the scaling below gives 0 or 255.
    cv::randu(mask, 0, 2);
    mask *= 255;
    // Both sides start from equal values in separate buffers and update them in place, so later
    // rounds work on the results of earlier ones.
    cv::Mat target = fill ? a.clone() : conf.clone(), plain = target.clone();
    // Taking expFast as the exponential, filling at confidence 0 has weight 1 and takes the filler
    // whole, while confidence 0.5 gives exp(-5), about 0.007, and hardly moves the value. In the
    // other mode a difference of 1 scales the confidence by exp(-2), about 0.135, and a set mask
    // clears it.
    const auto loop = [&] {
        for (int y = 0; y < plain.rows; ++y) {
            float* out = plain.ptr<float>(y);
            const float *pa = a.ptr<float>(y), *pb = b.ptr<float>(y), *pc = conf.ptr<float>(y);
            const std::uint8_t* pm = mask.ptr<std::uint8_t>(y);
            for (int x = 0; x < plain.cols; ++x)
                out[x] = fill ? out[x] + ORV_STEREO::expFast(-10.0f * pc[x]) * (pb[x] - out[x])
                              : (pm[x] != 0 ? 0.0f : out[x] * ORV_STEREO::expFast(-2.0f * std::abs(pa[x] - pb[x])));
        }
    };
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                if (fill)
                    ORV_STEREO::FillLowConfidenceWithFiller(conf, target, b);
                else
                    ORV_STEREO::UpdateConfidenceBasedOnDiff(a, b, mask, target);
            });
        },
        [&] { return BenchSupport::secondsOf(loop); });
    benchmark::DoNotOptimize(target.data);
    benchmark::DoNotOptimize(plain.data);
    // The count outlives this function, so it is raised again for benchmarks that run later.
    ORV_STEREO::ORVMultiThreadingManager::m_numThreads = 4;
}
BENCHMARK(BM_ConfidenceConsumers)->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
