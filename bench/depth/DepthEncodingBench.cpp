// A recorded frame's depth stored as PNG, paired with cv::imencode of the
// same depth already converted to 16 bits (the raw baseline) in one run.
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Tracking/TrackerImageRecords.h"

#include "bench/support/PairedRatio.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <vector>

namespace {

// Times the serializer writing a 640 × 360 float depth image against OpenCV encoding a ready
// 16-bit copy of it. Both sides start from one random image made before the loop, and only the
// serializer's side has the conversion still to do.
constexpr int WIDTH = 640;
constexpr int HEIGHT = 360;

void BM_DepthFramePng(benchmark::State& state) {
    BV::Tracking::Depth::TrackerData::DepthFrame frame;
    frame.depthImage = cv::Mat(HEIGHT, WIDTH, CV_32F);
    cv::randu(frame.depthImage, 0.3f, 8.0f);
    cv::Mat ready;
    // Scales by ten and rounds to whole numbers, so 0.3 becomes 3 and 2.5 becomes 25.
    frame.depthImage.convertTo(ready, CV_16U, 10.0);
    const std::vector<int> parameters{cv::IMWRITE_PNG_COMPRESSION, 0};
    std::vector<unsigned char> encoded;
    BenchSupport::runPaired(
        state,
        [&] {
            // Each run gets an empty writer, built before the clock starts.
            BV::Diorel::Serialization::BinarySerializer writer;
            return BenchSupport::secondsOf([&] {
                writer.begin("frame");
                frame.write(&writer);
                writer.end();
                benchmark::ClobberMemory();
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                cv::imencode(".png", ready, encoded, parameters);
                benchmark::DoNotOptimize(encoded.data());
            });
        });
}

}  // namespace

BENCHMARK(BM_DepthFramePng)->UseManualTime();
