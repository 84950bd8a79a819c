// One histogram-tracker frame on a 1280 x 720 RGBA camera frame (a fixed 256 x
// 256 sampling grid, four channels and the published statistics) against
// cv::calcHist over the same three colour channels of the whole frame.

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ImageHistogram/BVImageHistogram.h"
#include "Src/Tracking/TrackingData.h"
#include "bench/support/PairedRatio.h"
#include "testing/gl/GLTestContext.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

namespace {

using namespace BV;

void BM_ImageHistogramFrame(benchmark::State& state) {
    ImageObjC frame(1280, 720, ColorSpace::RGBA, true);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width * 4; ++x)
            frame.data[y * frame.bytesPerRow + x] = static_cast<unsigned char>((x * 7 + y * 13) & 0xFF);
    // The tracker's histogram makes its visualiser's GL objects when it is made.
    Testing::GLTestContext context;
    if (!context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    Testing::GLTestContext::useRepositoryCoreResources();
    BVImageHistogram tracker{TrackingParameters{}};
    TrackingData data;
    const TrackingParameters parameters;
    const cv::Mat rgba(frame.height, frame.width, CV_8UC4, frame.data, frame.bytesPerRow);
    cv::Mat hist;

    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { tracker.track(&frame, nullptr, &data, parameters); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int channel = 0; channel < 3; ++channel) {
                    const int channels[] = {channel};
                    const int histSize[] = {256};
                    const float range[] = {0.0f, 256.0f};
                    const float* ranges[] = {range};
                    cv::calcHist(&rgba, 1, channels, cv::Mat(), hist, 1, histSize, ranges);
                }
            });
        });
    benchmark::DoNotOptimize(data.average);
}
BENCHMARK(BM_ImageHistogramFrame)->UseManualTime();

}  // namespace
