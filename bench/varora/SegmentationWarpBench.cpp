// The segmentation system's mask warp (every mask through the flow's maps,
// bilinear, missing neighbours as 0) against cv::remap on the same maps,
// each alternately with the other: three 170x96 masks, as the system moves
// them between predictions.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "bench/support/PairedRatio.h"
#include "src/OE/Segmentation/MaskOperations.h"

namespace {

constexpr int WIDTH = 170;
constexpr int HEIGHT = 96;

void BM_MaskWarpVsRemap(benchmark::State& state) {
    cv::setNumThreads(1);
    OE::Segmentation::MaskTable masks;
    for (const char* label : {"hair", "face", "background"}) {
        cv::Mat mask(HEIGHT, WIDTH, CV_8UC1);
        cv::RNG(static_cast<uint64_t>(label[0])).fill(mask, cv::RNG::UNIFORM, 0, 256);
        masks[label] = mask;
    }
    // A turn and a shift of a few pixels, clamped into the frame as the flow maps are.
    cv::Mat mapX(HEIGHT, WIDTH, CV_32F), mapY(HEIGHT, WIDTH, CV_32F);
    for (int i = 0; i < HEIGHT; ++i)
        for (int j = 0; j < WIDTH; ++j) {
            mapX.at<float>(i, j) = std::clamp(static_cast<float>(j) + 2.3f + 0.01f * static_cast<float>(i), 0.0f,
                                              static_cast<float>(WIDTH - 1));
            mapY.at<float>(i, j) = std::clamp(static_cast<float>(i) - 1.7f + 0.01f * static_cast<float>(j), 0.0f,
                                              static_cast<float>(HEIGHT - 1));
        }
    std::vector<cv::Mat> remapped(masks.size());
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf(
                [&] { benchmark::DoNotOptimize(OE::Segmentation::warpMasks(masks, mapX, mapY)); });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                size_t k = 0;
                for (const auto& [label, mask] : masks)
                    cv::remap(mask, remapped[k++], mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
            });
        });
}
BENCHMARK(BM_MaskWarpVsRemap)->UseManualTime();

}  // namespace
