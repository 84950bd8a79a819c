// One segmentation-tracker frame on a 1280 x 720 RGBA camera frame with the small test
// network, against the bare segmentation system updated with ready 96 x 96 inputs: the
// ratio is what the tracker's frame conversion and bookkeeping cost on top.

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Segmentation/SegmentationTracker.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "bench/support/PairedRatio.h"
#include "src/OE/Segmentation/SegmentationSystem.h"
#include "src/OE/cnn-segmentation/testing/SegmentationTestModel.h"
#include "testing/base/TempFolder.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

namespace {

using namespace BV;
using namespace BV::Tracking::Segmentation;

// Times a whole tracker frame against the segmentation system it is built on, both using one small
// network written to a temporary folder. Both sides take their settings from the same `system`
// object, so the switches and the mask set there hold for both. Loading and preparing the inputs
// happen before the rounds. The folder is declared first and so is destroyed last, after the
// tracker and the bare system that were given paths into it.
void BM_SegmentationTrackerFrame(benchmark::State& state) {
    QuorTesting::TempFolder folder;
    folder.write("seg/config.json", R"({"label_file": "labels.json", "model_file": "net.dnn", "model_name": "red",
        "image_mean": [127, 127, 127], "image_scale": 1.0, "crop_point": [4, 4], "input_size_factor": 8,
        "model_input_size_sync_ios": [96, 96, 96, 96], "model_input_size_async_ios": [96, 96, 96, 96]})");
    folder.write("seg/labels.json", R"({"background": 0, "hair": 1, "face": 2, "sky": 3})");
    folder.write("seg/net.dnn", seg::testing::segmentationTestModel("data", "prob"));

    TrackerParams::SystemParameters system;
    system.configPath = folder.file("seg/config.json");
    system.globalParams.runSystemAsync = false;
    system.globalParams.opticalFlowEnabled = false;
    system.globalParams.opticalFlowSkippingEnabled = false;
    // Indexing creates the "sky" entry. The bare system is registered with this same entry further
    // down, so both sides have the percentage enabled.
    system.maskParameters["sky"].maskPercentageEnabled = true;
    TrackingParameters parameters;
    // The braces copy `system` into the shared map, so its fields have to be set before this
    // point; a later change would reach the bare system alone.
    parameters.segmentationParameters->systemParameters =
        std::make_shared<TrackerParams::Systems>(TrackerParams::Systems{{"red", system}});
    parameters.segmentationParameters->trackerOptions.loadingMode = 0;
    Tracker tracker(parameters);

    ImageObjC frame(1280, 720, BV::ColorSpace::RGBA, true);
    // Writes the first byte, red in RGBA, of the pixels in columns 0 to 639, which makes the left
    // half of the frame red.
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width / 2; ++x)
            frame.data[y * frame.bytesPerRow + x * 4] = 230;
    TrackingData data;
    tracker.track(&frame, nullptr, &data, parameters);  // loads the system

    // The same system on its own input, made ready once.
    GlobalParams bareParams = system.globalParams;
    // The bare system is told the camera frame's size, although the images it is given below have
    // the network's input size.
    bareParams.imageWidth = 1280;
    bareParams.imageHeight = 720;
    OE::Segmentation::System bare{GlobalParams{}};
    // The factory is rooted at the "seg" folder, so the config is named relative to it, where the
    // tracker was given the full path.
    bare.Init(bareParams, std::make_shared<ResourceFileFactory>(folder.file("seg/")), "config.json");
    bare.RegisterMaskLabelWithParams({"sky"}, {system.maskParameters["sky"]});
    // Asked of the system after Init instead of written as 96, so the ready images follow the
    // config if its sizes change.
    const auto [inputWidth, inputHeight] = bare.GetSystemInputSize();
    cv::Mat bgr(inputHeight, inputWidth, CV_8UC3, cv::Scalar(0, 0, 0));
    // The same left-half red as the camera frame. OpenCV's order here is blue, green, red, so the
    // 230 goes last.
    bgr.colRange(0, inputWidth / 2).setTo(cv::Scalar(0, 0, 230));
    cv::Mat grey(inputHeight, inputWidth, CV_8UC1, cv::Scalar(77));

    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                tracker.track(&frame, nullptr, &data, parameters);
                benchmark::DoNotOptimize(data.segmentationTrackerData->segmentedMasks.size());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                bare.Update(bgr, grey);
                benchmark::DoNotOptimize(bare.GetMaskPixelPercentage("sky"));
            });
        });
}
BENCHMARK(BM_SegmentationTrackerFrame)->UseManualTime();

}  // namespace
