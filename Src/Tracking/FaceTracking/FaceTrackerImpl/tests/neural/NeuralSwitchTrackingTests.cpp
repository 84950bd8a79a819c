// The face tracker with the neural face-detection switch on (read once per process, so
// this program of its own): BlazeFace of the models folder over faceless pictures and then
// a face, frame after frame, as the camera feeds them.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "Src/Common/Utils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionExperiments.h"
#include "Src/Tracking/FaceTracking/FaceDetector/tests/FakeFaceDetectors.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/Tracker.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Tracking::Face {
namespace {

const std::string DATA = "/usr/share/doc/opencv-doc/examples/data/";

// The picture fitted on the synthetic camera's grey 1280x720 frame, as OpenCV's BGRA
// (the image wrapper makes it the RGBA image the camera feeds).
cv::Mat cameraFrame(const std::string& path) {
    const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(128, 128, 128));
    if (picture.empty())
        return {};
    const double fit = std::min(1280.0 / picture.cols, 720.0 / picture.rows);
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(), fit, fit, cv::INTER_LINEAR);
    scaled.copyTo(frame(cv::Rect((1280 - scaled.cols) / 2, (720 - scaled.rows) / 2, scaled.cols, scaled.rows)));
    cv::Mat bgra;
    cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

TEST(NeuralSwitchTracking, FacelessFramesNeverEndTheProcessAndTheFaceIsFoundAfterThem) {
    const std::string network = Utils::getModelsPath() + "engine/blazeface-back.dnn";
    if (!std::filesystem::exists(network) || !std::filesystem::exists(DATA + "messi5.jpg"))
        GTEST_SKIP() << "needs " << network << " (tools/fetch-models.sh, tools/convert-models.sh) and opencv-doc";
    Utils::setCoreResourcePath(std::string(QUOR_FACE_TRACKER_BUILT_RESOURCES) + "/");
    auto experiments = std::make_shared<Testing::TextExperiments>();
    experiments->values[{Experiment::NNFaceDetectionExperiment::NAME, "enable"}] = "true";
    ASSERT_TRUE(Experiment::NNFaceDetectionExperiment::isEnabled(experiments.get()));

    TrackingParameters parameters;
    parameters.faceParameters.requirementMask = Parameters::Requirement::LANDMARKS;
    // Loaded within the frame, so that every run is the same.
    parameters.faceParameters.trackerOptions.loadingMode = 0;
    const std::shared_ptr<IFaceTracker> tracker = makeFaceTracker(experiments, parameters);
    int failures = 0;
    auto track = [&](const cv::Mat& bgra, CameraType camera) {
        ImageObjC image(bgra);
        TrackingData data;
        data.cameraInfo.setType(camera);
        try {
            tracker->track(&image, nullptr, &data, parameters);
        } catch (const std::exception& error) {
            ++failures;
            ADD_FAILURE() << "the frame's tracking failed: " << error.what();
        }
        return data.faceTrackingData.faceLandmarks.size();
    };
    // The application's frames: the front camera, searched within the frame while no face is
    // followed.
    for (const char* name : {"blox.jpg", "orange.jpg", "sudoku.png", "baboon.jpg"}) {
        SCOPED_TRACE(name);
        const cv::Mat frame = cameraFrame(DATA + name);
        ASSERT_FALSE(frame.empty());
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(track(frame, CameraType::Front), 0u);
    }
    const cv::Mat face = cameraFrame(DATA + "messi5.jpg");
    int found = -1;
    for (int i = 0; i < 30 && found < 0; ++i)
        if (track(face, CameraType::Front) == 1)
            found = i;
    EXPECT_GE(found, 0) << "the neural detector never found messi5's face";
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace BV::Tracking::Face
