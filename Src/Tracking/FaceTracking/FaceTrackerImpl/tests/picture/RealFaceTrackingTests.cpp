#include "Src/Common/Utils.h"
#include "Src/FaceModel/FaceLandmarksDetectorOnImage.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/Tracking/FaceTracking/ExpressionAnalyzer/FaceExpressionAnalyzer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/AdvancedTrackerWrapper.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceOnImageTracker.h"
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

#include <algorithm>
#include <filesystem>
#include <memory>

namespace BV::Tracking::Face {
namespace {

constexpr const char* REAL_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr const char* FRONTAL_CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// The picture as the synthetic camera shows a still picture: fitted into a 1280×720 frame
// on mid grey, as BGRA (OpenCV's order; the image wrapper makes it the RGBA image the
// camera feeds).
cv::Mat cameraFrame() {
    const cv::Mat picture = cv::imread(REAL_PICTURE, cv::IMREAD_COLOR);
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(128, 128, 128));
    const double fit = std::min(1280.0 / picture.cols, 720.0 / picture.rows);
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(), fit, fit, cv::INTER_LINEAR);
    scaled.copyTo(frame(cv::Rect((1280 - scaled.cols) / 2, (720 - scaled.rows) / 2, scaled.cols, scaled.rows)));
    cv::Mat bgra;
    cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

// The box grown by `fraction` of its size on every side.
cv::Rect2f grownBy(const cv::Rect& box, float fraction) {
    return {static_cast<float>(box.x) - fraction * static_cast<float>(box.width),
            static_cast<float>(box.y) - fraction * static_cast<float>(box.height),
            (1.0f + 2.0f * fraction) * static_cast<float>(box.width),
            (1.0f + 2.0f * fraction) * static_cast<float>(box.height)};
}

// The face of the picture as the cascade finds it, and that box grown by a fifth on every side
// and by a further eighth below: the cascade's box ends above the chin, and the chin's
// landmarks lie up to a quarter of the box below it as the start box varies.
struct ExpectedFace {
    cv::Rect box;
    cv::Rect2f grown;
};
ExpectedFace expectedFace(const cv::Mat& bgra) {
    cv::Mat grey;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    cv::CascadeClassifier cascade(FRONTAL_CASCADE);
    std::vector<cv::Rect> found;
    cascade.detectMultiScale(grey, found, 1.1, 5, 0, cv::Size(40, 40));
    if (found.size() != 1)
        return {};
    cv::Rect2f grown = grownBy(found[0], 0.2f);
    grown.height += 0.125f * static_cast<float>(found[0].height);
    return {found[0], grown};
}

bool havePicture() { return std::filesystem::exists(REAL_PICTURE) && std::filesystem::exists(FRONTAL_CASCADE); }

// The build's core resources: the fitted pipeline, Candide and triangulations.
TEST(RealFaceTracking, TheTrackerFindsAndFollowsTheOneFaceOfARealPicture) {
    if (!havePicture())
        GTEST_SKIP() << "opencv-doc or opencv-data is not installed";
    Utils::setCoreResourcePath(std::string(QUOR_FACE_TRACKER_BUILT_RESOURCES) + "/");
    const cv::Mat bgra = cameraFrame();
    const ExpectedFace expected = expectedFace(bgra);
    ASSERT_FALSE(expected.box.empty());
    const cv::Rect2f& grown = expected.grown;

    TrackingParameters parameters;
    parameters.faceParameters.requirementMask = Parameters::Requirement::LANDMARKS;
    parameters.faceParameters.trackerOptions.loadingMode = 0;         // load and detect within the frame
    parameters.faceParameters.trackerOptions.asyncDetectionMode = 0;  // detect before the pipeline
    const std::shared_ptr<IFaceTracker> tracker = makeFaceTracker(nullptr, parameters);
    ImageObjC image(bgra);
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
    if (!havePicture())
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
    const cv::Mat bgra = cameraFrame();
    ImageObjC image(bgra);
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

// A picked picture: the wrapper finds its face afresh, as the application asks it to.
TEST(RealFaceTracking, AStillPictureGivesItsFaceThroughTheWrapperAndInsideAGivenRectangle) {
    if (!havePicture())
        GTEST_SKIP() << "opencv-doc or opencv-data is not installed";
    Utils::setCoreResourcePath(std::string(QUOR_FACE_TRACKER_BUILT_RESOURCES) + "/");
    const cv::Mat bgra = cameraFrame();
    const ExpectedFace expected = expectedFace(bgra);
    ASSERT_FALSE(expected.box.empty());

    AdvancedTrackerWrapper wrapper(TrackingModes::PRECISE, nullptr);
    wrapper.restartTracking();
    wrapper.setNumberOfFacesToTrack(1);
    for (Parameters::RequirementMask bits : {0x8u, 0x1u, 0x4u})
        wrapper.addTrackingRequirement(bits);
    const ImageObjC image(bgra);
    for (int picture = 0; picture < 2; ++picture) {
        SCOPED_TRACE(picture);
        wrapper.restartTracking();
        const FaceTrackingData data = wrapper.trackImage(image);
        ASSERT_EQ(data.faceLandmarks.size(), 1u);
        // The face's own points (the forehead is extrapolated from the synthetic Candide fit);
        // precise tracking settles the chin a little below the cascade's box.
        const cv::Rect2f around = grownBy(expected.box, 0.3f);
        for (const auto& point : data.faceLandmarks[0].getNoForeheadLandmarks())
            EXPECT_TRUE(around.contains({point.x, point.y})) << point.x << "," << point.y;
    }

    registerFaceOnImageTracker();
    FaceLandmarksDetectorOnImage detector(nullptr, {});
    const Rect<float> box{static_cast<float>(expected.box.x) / 1280.0f, static_cast<float>(expected.box.y) / 720.0f,
                          static_cast<float>(expected.box.width) / 1280.0f,
                          static_cast<float>(expected.box.height) / 720.0f};
    const FaceOnImageResult found = detector.detectOnImage(&image, box, 0, 0, false);
    FaceLandmarksDetectorOnImage::registerTrackerFactory({});
    ASSERT_EQ(found.landmarks.points.size(), 93u);
    for (const auto& point : found.landmarks.points)
        EXPECT_TRUE(expected.grown.contains({point.x, point.y})) << point.x << "," << point.y;
}

}  // namespace
}  // namespace BV::Tracking::Face
