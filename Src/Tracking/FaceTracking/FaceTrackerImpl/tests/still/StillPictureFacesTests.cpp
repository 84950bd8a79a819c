// Still pictures through the tracker as the application runs it, with the trained landmark
// networks: the platform detector searching with the neural face search the application
// registers (or with the Haar cascade alone), detecting within the frame. On a picture that
// does not move a face is shown on every frame or on none once the first second is past:
// a face lens never blinks on a still picture. Skipped without the converted networks.

#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshTrackingFiles.h"
#include "Src/Common/Utils.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/Tracker.h"
#include "Src/Tracking/FaceTracking/NeuralFaceSearch/NeuralFaceSearch.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "platform/coreimage/FaceSearch.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace BV::Tracking::Face {
namespace {

constexpr int FRAME_WIDTH = 1280;
constexpr int FRAME_HEIGHT = 720;
constexpr int FRAMES = 90;
constexpr int FIRST_SECOND = 30;

enum class Shown { EVERY_FRAME, NEVER, STEADY };
struct StillPicture {
    const char* path;
    Shown shown;
};
const StillPicture PICTURES[] = {
    {"/usr/share/doc/opencv-doc/examples/data/messi5.jpg", Shown::EVERY_FRAME},
    {"/usr/lib/python3/dist-packages/skimage/data/coffee.png", Shown::NEVER},
    // The cameraman, his face half turned and partly hidden: at the edge of detection.
    {"/usr/lib/python3/dist-packages/skimage/data/camera.png", Shown::STEADY},
};

// The picture fitted into a mid-grey 1280x720 frame, as the file camera shows it, in
// OpenCV's BGRA, which the image wrapper turns into the RGBA image the camera feeds.
cv::Mat stillFrame(const char* path) {
    const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
    const double fit =
        std::min(static_cast<double>(FRAME_WIDTH) / picture.cols, static_cast<double>(FRAME_HEIGHT) / picture.rows);
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(), fit, fit, cv::INTER_LINEAR);
    cv::Mat frame(FRAME_HEIGHT, FRAME_WIDTH, CV_8UC3, cv::Scalar(128, 128, 128));
    scaled.copyTo(
        frame(cv::Rect((FRAME_WIDTH - scaled.cols) / 2, (FRAME_HEIGHT - scaled.rows) / 2, scaled.cols, scaled.rows)));
    cv::Mat bgra;
    cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

// Frame by frame, whether a face was tracked: '#' a face, '.' none.
std::string facesOnStillFrames(const cv::Mat& bgra) {
    TrackingParameters parameters;
    parameters.faceParameters.requirementMask = Parameters::Requirement::LANDMARKS;
    // Loaded and detected within the frame, so that every run is the same.
    parameters.faceParameters.trackerOptions.loadingMode = 0;
    parameters.faceParameters.trackerOptions.asyncDetectionMode = 0;
    const std::shared_ptr<IFaceTracker> tracker = makeFaceTracker(nullptr, parameters);
    std::string shown;
    for (int k = 0; k < FRAMES; ++k) {
        ImageObjC image(bgra);
        TrackingData data;
        data.cameraInfo.setType(CameraType::Front);
        tracker->track(&image, nullptr, &data, parameters);
        shown += data.faceTrackingData.faceLandmarks.empty() ? '.' : '#';
    }
    return shown;
}

struct Search {
    const char* name;
    bool neural;
};
void PrintTo(const Search& search, std::ostream* os) { *os << search.name; }

class StillPictureFaces : public ::testing::TestWithParam<Search> {
protected:
    void SetUp() override {
        const std::string models = Utils::getModelsPath();
        for (const char* network : {FaceMeshTrackingFiles::MESH_NETWORK, FaceMeshTrackingFiles::IRIS_NETWORK})
            if (!std::filesystem::exists(models + network))
                GTEST_SKIP() << "missing " << models + network << " (tools/fetch-models.sh, tools/convert-models.sh)";
        Utils::setCoreResourcePath(std::string(QUOR_FACE_TRACKER_BUILT_RESOURCES) + "/");
        if (GetParam().neural) {
            if (!std::filesystem::exists(defaultFaceSearchNetworksFolder() + "blazeface-back.dnn"))
                GTEST_SKIP() << "no blazeface-back.dnn in " << defaultFaceSearchNetworksFolder();
            ASSERT_TRUE(registerNeuralFaceSearch());
        }
    }
    void TearDown() override { Platform::CoreImage::registerFaceSearch(nullptr); }
};

TEST_P(StillPictureFaces, AFaceIsShownOnEveryFrameOrOnNone) {
    int checked = 0;
    for (const StillPicture& picture : PICTURES) {
        if (!std::filesystem::exists(picture.path))
            continue;
        ++checked;
        const std::string shown = facesOnStillFrames(stillFrame(picture.path));
        SCOPED_TRACE(std::filesystem::path(picture.path).filename().string() + ": " + shown);
        const std::string settled = shown.substr(FIRST_SECOND);
        switch (picture.shown) {
            case Shown::EVERY_FRAME: EXPECT_EQ(shown.find('.'), std::string::npos) << "a frame without the face"; break;
            case Shown::NEVER: EXPECT_EQ(shown.find('#'), std::string::npos) << "a face on a faceless picture"; break;
            case Shown::STEADY:
                EXPECT_TRUE(settled.find('.') == std::string::npos || settled.find('#') == std::string::npos)
                    << "the face came and went after the first second";
                break;
        }
    }
    if (checked == 0)
        GTEST_SKIP() << "needs opencv-doc's and scikit-image's pictures";
}

INSTANTIATE_TEST_SUITE_P(Searches, StillPictureFaces,
                         ::testing::Values(Search{"HaarCascade", false}, Search{"NeuralFaceSearch", true}),
                         [](const ::testing::TestParamInfo<Search>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace BV::Tracking::Face
