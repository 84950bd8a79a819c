#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ObjectDetector/ObjectDetectorTracker.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/ObjectDetector/testing/HandRegressorTestModel.h"
#include "src/OE/ObjectDetector/testing/HandTestModel.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

namespace BV::Tracking::ObjectDetectorTracker {
namespace {

// The test hand network sees a red block as a hand.
std::string handFolder(const QuorTesting::TempFolder& folder) {
    nlohmann::json config = OE::ObjectDetector::Testing::handTestConfig();
    config["objects"] = {"hand"};
    config["tracker"] = OE::ObjectDetector::Testing::handTrackerTestSection();
    config["tracker"]["cls_lower_threshold"] = 0.05;
    folder.write("hands/hand_data.json", config.dump());
    folder.write("hands/hands.dnn", OE::ObjectDetector::Testing::handTestModel());
    folder.write("hands/track.dnn", OE::ObjectDetector::Testing::handTrackingTestModel());
    return folder.path() + "/hands/";
}

TrackingParameters handModel(const std::string& folder) {
    TrackingParameters parameters;
    parameters.objectDetectorParameters->modelType = ModelType::Hand;
    parameters.objectDetectorParameters->modelDataPath = folder;
    return parameters;
}

TEST(VisionObjectDetectorTracker, ARedBlockIsPublishedAsAHandAtItsPlace) {
    QuorTesting::TempFolder folder;
    const auto parameters = handModel(handFolder(folder));
    auto tracker = Factory().createTracker(TrackingRequirement::OBJECT_DETECTOR, parameters);
    ASSERT_NE(tracker, nullptr);
    ImageObjC frame(640, 640, BV::ColorSpace::RGBY, true);
    for (int y = 320; y < 480; ++y)
        for (int x = 320; x < 480; ++x)
            frame.data[y * frame.bytesPerRow + x * 4] = 255;
    TrackingData data;
    data.cameraInfo.setType(CameraType::Front);
    // The model loads and the first detection runs in the background: frames go on
    // until the hand shows (every step finishes; the count only stops a broken run).
    for (int i = 0; i < 20000 && !data.objectDetectorTrackerData->isDataAvailable; ++i) {
        std::this_thread::yield();
        tracker->track(&frame, nullptr, &data, parameters);
    }
    ASSERT_TRUE(data.objectDetectorTrackerData->isDataAvailable);
    const auto& objects = data.objectDetectorTrackerData->objects;
    ASSERT_EQ(objects.size(), 1u);
    const auto* hand = dynamic_cast<const TrackerData::HandObject*>(objects[0].get());
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->label, "hand");
    EXPECT_NEAR(hand->center.x, 0.625f, 0.05f);
    EXPECT_NEAR(hand->center.y, 0.625f, 0.05f);
}

// A folder whose configuration cannot be read, or without its network: one line
// naming the folder, nothing tracked, nothing loaded again.
TEST(VisionObjectDetectorTracker, AModelThatCannotBeReadIsReportedOnce) {
    for (const char* broken : {"broken", "without-network"}) {
        SCOPED_TRACE(broken);
        QuorTesting::TempFolder folder;
        folder.write("broken/hand_data.json", "{\"model\": 3}");
        folder.write("without-network/hand_data.json", OE::ObjectDetector::Testing::handTestConfig().dump());
        const auto parameters = handModel(folder.path() + "/" + broken + "/");
        Tracker tracker(parameters);
        BV::Testing::LogCapture log;
        ImageObjC frame(64, 64, BV::ColorSpace::RGBY, true);
        TrackingData data;
        const std::string failure =
            "object detector model loading failed " + parameters.objectDetectorParameters->modelDataPath + " \n";
        // Until the background load has failed, then on: later frames load nothing again.
        for (int i = 0; i < 100000 && log.count(failure) == 0; ++i) {
            std::this_thread::yield();
            tracker.track(&frame, nullptr, &data, parameters);
        }
        for (int i = 0; i < 500; ++i)
            tracker.track(&frame, nullptr, &data, parameters);
        EXPECT_EQ(log.count(failure), 1u);
        EXPECT_EQ(log.lines().size(), 1u) << "the folder's line only";
        EXPECT_FALSE(data.objectDetectorTrackerData->isDataAvailable);
    }
}

// The engine's default hand model: its configuration from the core resources' default
// folder, the converted palm detector from the models folder. Skipped without the
// converted network.
TEST(VisionObjectDetectorTracker, TheDefaultModelFindsTheHandOfARealPicture) {
    if (!FileUtils::checkFileExist(Utils::getModelsPath() + "engine/handdetect.dnn"))
        GTEST_SKIP() << "no handdetect.dnn in " << Utils::getModelsPath()
                     << "engine (tools/fetch-models.sh, tools/convert-models.sh)";
    const cv::Mat picture = cv::imread("/usr/share/doc/opencv-doc/opencv4/html/handSrc.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty()) << "handSrc.jpg (opencv-doc)";
    // The hand (0, 0, 550, 455 of the picture) in the middle of a black square frame.
    const int side = 896, left = (side - picture.cols) / 2, top = (side - picture.rows) / 2;
    cv::Mat padded, rgba;
    cv::copyMakeBorder(picture, padded, top, side - picture.rows - top, left, side - picture.cols - left,
                       cv::BORDER_CONSTANT);
    cv::cvtColor(padded, rgba, cv::COLOR_BGR2RGBA);
    ImageObjC frame(side, side, BV::ColorSpace::RGBY, true);
    for (int y = 0; y < side; ++y)
        std::copy_n(rgba.ptr<std::uint8_t>(y), 4 * side, frame.data + y * frame.bytesPerRow);

    TrackingParameters parameters;
    parameters.objectDetectorParameters->modelType = ModelType::Hand;
    // The core resources' default folder, as the source tree holds it.
    parameters.objectDetectorParameters->modelDataPath =
        std::string(QUOR_TEST_CORE_RESOURCES_DIR) + ObjectDetectorConstants::DEFAULT_MODEL_FOLDER;
    Tracker tracker(parameters);
    BV::Testing::LogCapture log;
    TrackingData data;
    data.cameraInfo.setType(CameraType::Back);
    for (int i = 0; i < 20000 && !data.objectDetectorTrackerData->isDataAvailable; ++i) {
        std::this_thread::yield();
        tracker.track(&frame, nullptr, &data, parameters);
    }
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("object detector model loading failed"), std::string::npos) << line;
    ASSERT_TRUE(data.objectDetectorTrackerData->isDataAvailable);
    const auto& objects = data.objectDetectorTrackerData->objects;
    ASSERT_EQ(objects.size(), 1u);
    const auto* hand = dynamic_cast<const TrackerData::HandObject*>(objects[0].get());
    ASSERT_NE(hand, nullptr);
    const cv::Point2f centre(hand->center.x * side - static_cast<float>(left),
                             hand->center.y * side - static_cast<float>(top));
    EXPECT_TRUE(cv::Rect2f(0, 0, 550, 455).contains(centre)) << centre;
    // The fingers point right.
    EXPECT_GT(hand->palmDirection.x, 0.7f);
}

}  // namespace
}  // namespace BV::Tracking::ObjectDetectorTracker
