// The face-stretch plug-in's per-frame CPU work at 1280x720, the shift field of its coarse
// grid, against warping the whole frame through a dense map with cv::remap.

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstddef>
#include <vector>

#include "Src/FaceStretch/StretchProcessor.h"
#include "bench/support/PairedRatio.h"

namespace {

constexpr int FRAME_WIDTH = 1280;
constexpr int FRAME_HEIGHT = 720;
// The plug-in fits a 1280x720 frame into 720x405 grid pixels, 46 x 26 cells of about 16.
constexpr int GRID_WIDTH = 720;
constexpr int GRID_HEIGHT = 405;
constexpr int COLUMNS = 46;
constexpr int ROWS = 26;

// Control points on an ellipse around the grid's centre, every other one moved outwards.
void fillPoints(BV::Effects::StretchProcessor& processor, std::size_t count) {
    processor.init(FRAME_WIDTH, FRAME_HEIGHT, COLUMNS, ROWS,
                   {static_cast<float>(GRID_WIDTH) / COLUMNS, static_cast<float>(GRID_HEIGHT) / ROWS}, nullptr);
    processor.resizeData(count);
    for (std::size_t k = 0; k < count; ++k) {
        const float angle = 6.2831853f * static_cast<float>(k) / static_cast<float>(count);
        const float x = GRID_WIDTH / 2.0f + 90.0f * std::cos(angle), y = GRID_HEIGHT / 2.0f + 120.0f * std::sin(angle);
        const float push = k % 2 == 0 ? 1.08f : 1.0f;
        processor.getPXData()[k] = x;
        processor.getPYData()[k] = y;
        processor.getQXData()[k] = GRID_WIDTH / 2.0f + (x - GRID_WIDTH / 2.0f) * push;
        processor.getQYData()[k] = GRID_HEIGHT / 2.0f + (y - GRID_HEIGHT / 2.0f) * push;
        processor.getVWData()[k] = 1.0f;
    }
}

void BM_ShiftFieldAgainstDenseRemap(benchmark::State& state) {
    BV::Effects::StretchProcessor processor;
    fillPoints(processor, static_cast<std::size_t>(state.range(0)));
    std::vector<float> shifts(static_cast<std::size_t>(COLUMNS) * ROWS * 2);

    cv::Mat frame(FRAME_HEIGHT, FRAME_WIDTH, CV_8UC4), warped;
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::Mat map(FRAME_HEIGHT, FRAME_WIDTH, CV_32FC2);
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x)
            map.at<cv::Vec2f>(y, x) = {static_cast<float>(x) + 0.5f * std::sin(0.01f * static_cast<float>(y)),
                                       static_cast<float>(y) + 0.5f * std::cos(0.01f * static_cast<float>(x))};

    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                processor.applyToGrid(static_cast<float>(GRID_WIDTH), static_cast<float>(GRID_HEIGHT), shifts.data());
                benchmark::DoNotOptimize(shifts.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                cv::remap(frame, warped, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
                benchmark::DoNotOptimize(warped.data);
            });
        });
}
BENCHMARK(BM_ShiftFieldAgainstDenseRemap)->Arg(16)->Arg(48)->Arg(96)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
