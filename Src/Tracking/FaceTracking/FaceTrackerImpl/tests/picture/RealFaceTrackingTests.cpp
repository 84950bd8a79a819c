#include "Src/Common/Utils.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/Tracking/FaceTracking/ExpressionAnalyzer/FaceExpressionAnalyzer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/Tracker.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerImpl.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/FacialExpression/FacialExpressionSystem.h"
#include "src/OE/FacialExpression/testing/ExpressionTestModel.h"
#include "testing/base/TempFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <filesystem>
#include <memory>

namespace BV::Tracking::Face {
namespace {

constexpr const char* REAL_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr const char* FRONTAL_CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// The picture upscaled twice into a 1280×720 RGBA frame.
cv::Mat cameraFrame() {
    const cv::Mat picture = cv::imread(REAL_PICTURE, cv::IMREAD_COLOR);
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(), 2, 2, cv::INTER_LINEAR);
    scaled.copyTo(frame(cv::Rect(92, 18, scaled.cols, scaled.rows)));
    cv::Mat rgba;
    cv::cvtColor(frame, rgba, cv::COLOR_BGR2RGBA);
    return rgba;
}

// The build's core resources: the fitted pipeline, Candide and triangulations.
TEST(RealFaceTracking, TheTrackerFindsAndFollowsTheOneFaceOfARealPicture) {
    if (!std::filesystem::exists(REAL_PICTURE) || !std::filesystem::exists(FRONTAL_CASCADE))
        GTEST_SKIP() << "opencv-doc or opencv-data is not installed";
    Utils::setCoreResourcePath(std::string(QUOR_FACE_TRACKER_BUILT_RESOURCES) + "/");
    const cv::Mat rgba = cameraFrame();
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    cv::CascadeClassifier cascade(FRONTAL_CASCADE);
    std::vector<cv::Rect> expected;
    cascade.detectMultiScale(grey, expected, 1.1, 5, 0, cv::Size(40, 40));
    ASSERT_EQ(expected.size(), 1u);
    // The box grown by a fifth on every side.
    const cv::Rect& box = expected[0];
    const cv::Rect2f grown(static_cast<float>(box.x) - 0.2f * static_cast<float>(box.width),
                           static_cast<float>(box.y) - 0.2f * static_cast<float>(box.height),
                           1.4f * static_cast<float>(box.width), 1.4f * static_cast<float>(box.height));

    TrackingParameters parameters;
    parameters.faceParameters.requirementMask = Parameters::Requirement::LANDMARKS;
    parameters.faceParameters.trackerOptions.loadingMode = 0;         // load and detect within the frame
    parameters.faceParameters.trackerOptions.asyncDetectionMode = 0;  // detect before the pipeline
    const std::shared_ptr<IFaceTracker> tracker = makeFaceTracker(nullptr, parameters);
    ImageObjC image(rgba);
    for (int frame = 0; frame < 3; ++frame) {
        TrackingData data;
        data.cameraInfo.setType(CameraType::Front);
        tracker->track(&image, nullptr, &data, parameters);
        SCOPED_TRACE(frame);
        ASSERT_EQ(data.faceTrackingData.faces.size(), 1u);
        ASSERT_EQ(data.faceTrackingData.faceLandmarks.size(), 1u);
        const auto& points = data.faceTrackingData.faceLandmarks[0].points;
        EXPECT_EQ(points.size(), 93u);
        for (const auto& point : points)
            EXPECT_TRUE(grown.contains({point.x, point.y})) << point.x << "," << point.y;
    }
}

// The tracked face through the expression analyzer and a real expression
// system whose network always answers happiness.
TEST(RealFaceTracking, TheTrackedFaceReachesTheExpressionNetwork) {
    if (!std::filesystem::exists(REAL_PICTURE) || !std::filesystem::exists(FRONTAL_CASCADE))
        GTEST_SKIP() << "opencv-doc or opencv-data is not installed";
    Utils::setCoreResourcePath(std::string(QUOR_FACE_TRACKER_BUILT_RESOURCES) + "/");
    namespace Expression = OE::FacialExpression;
    QuorTesting::TempFolder models;
    models.write("config.json", Expression::Testing::expressionConfig().dump());
    models.write("expression.dnn", Expression::Testing::expressionModel({0.0f, 1.0f, 0.0f}));

    TrackingParameters parameters;
    parameters.faceParameters.requirementMask = Parameters::Requirement::LANDMARKS;
    parameters.faceParameters.trackerOptions.loadingMode = 0;
    parameters.faceParameters.trackerOptions.asyncDetectionMode = 0;
    const std::shared_ptr<IFaceTracker> tracker = makeFaceTracker(nullptr, parameters);
    const cv::Mat rgba = cameraFrame();
    ImageObjC image(rgba);
    TrackingData data;
    data.cameraInfo.setType(CameraType::Front);
    tracker->track(&image, nullptr, &data, parameters);
    ASSERT_EQ(data.faceTrackingData.faceLandmarks.size(), 1u);

    auto owned = std::make_unique<Expression::System>(false, "");
    Expression::System& system = *owned;
    FaceExpressionAnalyzer analyzer({}, std::move(owned));
    Parameters emotions = parameters.faceParameters;
    emotions.requirementMask = Parameters::Requirement::EXPRESSIONS;
    emotions.expressionModelPath = models.path();
    analyzer.analyzeFaceExpressions(&image, &data, emotions);

    EXPECT_EQ(system.getFacialExpressionDescriptors(), std::vector{Expression::FacialExpressionType::Happiness});
    EXPECT_TRUE(data.faceTrackingData.faceLandmarks[0].expressions.emotionChangedTo(EmotionType::Happy));
}

}  // namespace
}  // namespace BV::Tracking::Face
