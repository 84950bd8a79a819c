#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Segmentation/SegmentationTracker.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/cnn-segmentation/testing/SegmentationTestModel.h"
#include "testing/base/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace BV::Tracking::Segmentation {
namespace {

// The test network paints a pixel's red channel as "sky" and black as "background".
std::string modelFolder(const QuorTesting::TempFolder& folder) {
    folder.write("seg/config.json", R"({"label_file": "labels.json", "model_file": "net.dnn", "model_name": "red",
        "image_mean": [127, 127, 127], "image_scale": 1.0, "crop_point": [4, 4], "input_size_factor": 8,
        "model_input_size_sync_ios": [96, 96, 96, 96], "model_input_size_async_ios": [96, 96, 96, 96]})");
    folder.write("seg/labels.json", R"({"background": 0, "hair": 1, "face": 2, "sky": 3})");
    folder.write("seg/net.dnn", seg::testing::segmentationTestModel("data", "prob"));
    return folder.file("seg/config.json");
}

TEST(VisionSegmentationTracker, TheRedHalfOfAFrameIsTheRedLabelsShare) {
    QuorTesting::TempFolder folder;
    TrackerParams::SystemParameters system;
    system.configPath = modelFolder(folder);
    system.globalParams.runSystemAsync = false;
    system.globalParams.opticalFlowEnabled = false;
    system.globalParams.opticalFlowSkippingEnabled = false;
    system.maskParameters["sky"].maskPercentageEnabled = true;
    system.maskParameters["sky"].cutSkyBelowHorizonEnabled = false;
    system.maskParameters["sky"].skyHoleFillingEnabled = false;
    system.maskParameters["background"] = MaskParameters{};
    TrackingParameters parameters;
    parameters.segmentationParameters->systemParameters =
        std::make_shared<TrackerParams::Systems>(TrackerParams::Systems{{"red", system}});
    parameters.segmentationParameters->trackerOptions.loadingMode = 0;

    auto tracker = Factory().createTracker(TrackingRequirement::SEGMENTATION, parameters);
    ASSERT_NE(tracker, nullptr);
    ImageObjC frame(320, 180, BV::ColorSpace::RGBY, true);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width / 2; ++x)
            frame.data[y * frame.bytesPerRow + x * 4] = 230;  // red on the left, black on the right
    TrackingData data;
    tracker->track(&frame, nullptr, &data, parameters);

    const auto& segmentation = *data.segmentationTrackerData;
    ASSERT_TRUE(segmentation.systemAvailability.at("red"));
    const auto& sky = segmentation.segmentedMasks.at("red").at("sky");
    ASSERT_NE(sky.image, nullptr);
    EXPECT_EQ(sky.image->colorSpace, BV::ColorSpace::Grayscale);
    EXPECT_NEAR(sky.maskPercentage, 0.5f, 0.08f);
    const auto* row = sky.image->data + (sky.image->height / 2) * sky.image->bytesPerRow;
    EXPECT_GT(row[sky.image->width / 8], 128);
    EXPECT_LT(row[sky.image->width * 7 / 8], 64);
    EXPECT_EQ(segmentation.segmentedMasks.at("red").at("background").maskPercentage, 0.0f);
}

// A network run beside the frames (its masks carried on by optical flow between its runs), loaded
// on the pool: the first frame starts the system; the masks start with the frame that finds it
// ready, the frames never waiting for it.
TEST(VisionSegmentationTracker, ASystemLoadedBesideTheFramesGivesItsMasksOnceReady) {
    QuorTesting::TempFolder folder;
    TrackerParams::SystemParameters system;
    system.configPath = modelFolder(folder);
    system.globalParams.runSystemAsync = true;
    system.globalParams.opticalFlowEnabled = true;
    system.maskParameters["sky"].maskPercentageEnabled = true;
    system.maskParameters["sky"].cutSkyBelowHorizonEnabled = false;
    system.maskParameters["sky"].skyHoleFillingEnabled = false;
    TrackingParameters parameters;
    parameters.segmentationParameters->systemParameters =
        std::make_shared<TrackerParams::Systems>(TrackerParams::Systems{{"red", system}});
    parameters.segmentationParameters->trackerOptions.loadingMode = 1;

    ImageObjC frame(320, 180, BV::ColorSpace::RGBY, true);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width / 2; ++x)
            frame.data[y * frame.bytesPerRow + x * 4] = 230;
    auto tracker = Factory().createTracker(TrackingRequirement::SEGMENTATION, parameters);
    ASSERT_NE(tracker, nullptr);
    // The share of the frame's "sky" mask; none while the frame has no mask image.
    const auto skyShare = [](const TrackingData& data) -> std::optional<float> {
        const auto& masks = data.segmentationTrackerData->segmentedMasks;
        const auto red = masks.find("red");
        if (red == masks.end() || !red->second.at("sky").image)
            return std::nullopt;
        return red->second.at("sky").maskPercentage;
    };
    TrackingData first;
    tracker->track(&frame, nullptr, &first, parameters);
    // The frame does not wait for the system: it is ready on this frame only when the pool made
    // it before the frame asked, and without it there is no mask.
    if (!first.segmentationTrackerData->systemAvailability.at("red")) {
        EXPECT_FALSE(skyShare(first));
    }

    // Only a bound against a hang: frames until the system and then its prediction are ready.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<float> share;
    bool available = false;
    while (!share && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        TrackingData data;
        tracker->track(&frame, nullptr, &data, parameters);
        share = skyShare(data);
        available = data.segmentationTrackerData->systemAvailability.at("red");
    }
    ASSERT_TRUE(share);
    EXPECT_TRUE(available);
    EXPECT_NEAR(*share, 0.5f, 0.08f);
}

}  // namespace
}  // namespace BV::Tracking::Segmentation
