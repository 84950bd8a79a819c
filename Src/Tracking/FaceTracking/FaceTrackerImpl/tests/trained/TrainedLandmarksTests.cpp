// The tracker with the trained face mesh and iris networks of the models folder as its
// landmark regressors, on real pictures nobody on the project made (opencv-doc's), still
// and moved along a known path. Skipped without the converted networks
// (tools/fetch-models.sh, tools/convert-models.sh) or without opencv-doc and opencv-data.

#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshTrackingFiles.h"
#include "Src/Common/Utils.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/AdvancedTrackerWrapper.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/Tracker.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "platform/capture/FileCamera.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace BV::Tracking::Face {
namespace {

constexpr const char* EYE_CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_eye.xml";
constexpr int FRAME_WIDTH = 1280;
constexpr int FRAME_HEIGHT = 720;
constexpr int MARKUP_POINTS = 68;
// The reported set: the markup, seven forehead points, then each eye's iris ring (centre first).
constexpr int TRACKED_POINTS = 93;
constexpr int IRIS_CENTRES[] = {75, 84};

struct Picture {
    const char* path;
    double scale;  // into the camera frame
};
const Picture PICTURES[] = {
    {"/usr/share/doc/opencv-doc/examples/data/messi5.jpg", 2.0},
    {"/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg", 2.0},
    {"/usr/share/doc/opencv-doc/opencv4/html/example.jpg", 1.0},
};

void PrintTo(const Picture& p, std::ostream* os) { *os << std::filesystem::path(p.path).filename().string(); }

std::string missing(const Picture& picture) {
    const std::string models = Utils::getModelsPath();
    for (const char* network : {FaceMeshTrackingFiles::MESH_NETWORK, FaceMeshTrackingFiles::IRIS_NETWORK})
        if (!std::filesystem::exists(models + network))
            return models + network + " (tools/fetch-models.sh, tools/convert-models.sh)";
    for (const char* file : {picture.path, EYE_CASCADE})
        if (!std::filesystem::exists(file))
            return file;
    return {};
}

// The picture scaled and centred on a grey 1280×720 BGR frame.
cv::Mat cameraFrame(const Picture& picture) {
    const cv::Mat read = cv::imread(picture.path, cv::IMREAD_COLOR);
    cv::Mat scaled;
    cv::resize(read, scaled, cv::Size(), picture.scale, picture.scale, cv::INTER_LINEAR);
    cv::Mat frame(FRAME_HEIGHT, FRAME_WIDTH, CV_8UC3, cv::Scalar(90, 90, 90));
    scaled.copyTo(
        frame(cv::Rect((FRAME_WIDTH - scaled.cols) / 2, (FRAME_HEIGHT - scaled.rows) / 2, scaled.cols, scaled.rows)));
    return frame;
}

class Tracker {
public:
    Tracker() : wrapper_(TrackingModes::PRECISE, nullptr) {
        wrapper_.restartTracking();
        wrapper_.setNumberOfFacesToTrack(1);
        wrapper_.addTrackingRequirement(Parameters::Requirement::LANDMARKS);
    }
    // The first face's landmarks, or none when no face is tracked.
    std::vector<cv::Point2f> track(const cv::Mat& bgr) {
        // The wrapper makes the RGBA image the camera feeds from OpenCV's BGRA.
        cv::Mat bgra;
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        const ImageObjC image(bgra);
        const FaceTrackingData data = wrapper_.trackImage(image);
        std::vector<cv::Point2f> points;
        if (!data.faceLandmarks.empty())
            for (const auto& p : data.faceLandmarks[0].points)
                points.emplace_back(p.x, p.y);
        return points;
    }

private:
    AdvancedTrackerWrapper wrapper_;
};

cv::Point2f centreOf(const std::vector<cv::Point2f>& points, int first, int count) {
    cv::Point2f sum(0, 0);
    for (int i = first; i < first + count; ++i)
        sum += points[static_cast<std::size_t>(i)];
    return sum / static_cast<float>(count);
}
// Between the centres of the markup's eyes (points 36-41 and 42-47).
double eyeDistance(const std::vector<cv::Point2f>& points) {
    return cv::norm(centreOf(points, 36, 6) - centreOf(points, 42, 6));
}

class TrainedLandmarks : public ::testing::TestWithParam<Picture> {
protected:
    void SetUp() override {
        // The build's core resources: the tracking data's descriptions and fitted models.
        Utils::setCoreResourcePath(std::string(QUOR_FACE_TRACKER_BUILT_RESOURCES) + "/");
        const std::string absent = missing(GetParam());
        if (!absent.empty())
            GTEST_SKIP() << "missing " << absent;
    }
};

// 90 frames of one still picture: the face in every one, its landmarks still to well
// under a pixel.
TEST_P(TrainedLandmarks, AStillPictureIsTrackedInEveryFrameWithoutJitter) {
    const cv::Mat frame = cameraFrame(GetParam());
    Tracker tracker;
    std::vector<std::vector<cv::Point2f>> frames;
    for (int k = 0; k < 90; ++k) {
        std::vector<cv::Point2f> points = tracker.track(frame);
        ASSERT_GE(points.size(), static_cast<std::size_t>(MARKUP_POINTS)) << "no face in frame " << k;
        frames.push_back(std::move(points));
    }
    const std::size_t count = frames.front().size();
    double squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        cv::Point2d mean(0, 0);
        for (const auto& points : frames)
            mean += cv::Point2d(points[i]);
        mean /= static_cast<double>(frames.size());
        for (const auto& points : frames) {
            const cv::Point2d d = cv::Point2d(points[i]) - mean;
            squares += d.dot(d);
        }
    }
    const double rms = std::sqrt(squares / static_cast<double>(count * frames.size()));
    EXPECT_LE(rms, 0.5) << "landmark jitter in pixels";
}

// A new face's first landmarks are already where the following frames settle: the first
// look at a face takes the passes that bring its patch to rest.
TEST_P(TrainedLandmarks, ANewFacesFirstLandmarksAreAlreadySettled) {
    const cv::Mat frame = cameraFrame(GetParam());
    Tracker tracker;
    std::vector<std::vector<cv::Point2f>> frames;
    for (int k = 0; k < 10; ++k) {
        std::vector<cv::Point2f> points = tracker.track(frame);
        ASSERT_GE(points.size(), static_cast<std::size_t>(MARKUP_POINTS)) << "no face in frame " << k;
        frames.push_back(std::move(points));
    }
    double squares = 0;
    for (int i = 0; i < MARKUP_POINTS; ++i) {
        cv::Point2d later(0, 0);
        for (std::size_t k = 1; k < frames.size(); ++k)
            later += cv::Point2d(frames[k][static_cast<std::size_t>(i)]);
        later /= static_cast<double>(frames.size() - 1);
        const cv::Point2d d = cv::Point2d(frames[0][static_cast<std::size_t>(i)]) - later;
        squares += d.dot(d);
    }
    const double rms = std::sqrt(squares / MARKUP_POINTS);
    // Unsettled, the first landmarks lie 0.7 to 2.5 px from where these pictures' faces rest.
    EXPECT_LE(rms, 0.3) << "the first landmarks' distance from the settled ones, in pixels";
}

// Where the eye cascade finds both eyes of the tracked face, each eye's lid points and
// iris centre lie inside the box around that eye (the cascade's boxes span the eyeball,
// not always the corners). It finds messi5's small eyes at no scale; the others it does.
TEST(TrainedLandmarksOnPictures, EyeLandmarksLieInsideTheEyeCascadesBoxes) {
    Utils::setCoreResourcePath(std::string(QUOR_FACE_TRACKER_BUILT_RESOURCES) + "/");
    int checked = 0;
    for (const Picture& picture : PICTURES) {
        SCOPED_TRACE(picture.path);
        const std::string absent = missing(picture);
        if (!absent.empty())
            GTEST_SKIP() << "missing " << absent;
        const cv::Mat frame = cameraFrame(picture);
        Tracker tracker;
        const std::vector<cv::Point2f> points = tracker.track(frame);
        ASSERT_GE(points.size(), static_cast<std::size_t>(TRACKED_POINTS));
        cv::Mat grey;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        cv::CascadeClassifier cascade(EYE_CASCADE);
        ASSERT_FALSE(cascade.empty());
        std::vector<cv::Rect> eyes;
        const auto eyeSide = static_cast<int>(eyeDistance(points) / 4);
        cascade.detectMultiScale(grey, eyes, 1.05, 3, 0, {eyeSide, eyeSide});
        struct Eye {
            int first, iris;
        };
        std::vector<std::pair<Eye, cv::Rect>> found;
        for (Eye eye : {Eye{36, IRIS_CENTRES[0]}, Eye{42, IRIS_CENTRES[1]}})
            for (const cv::Rect& box : eyes)
                if (box.contains(centreOf(points, eye.first, 6)))
                    found.emplace_back(eye, box);
        if (found.size() != 2)
            continue;
        ++checked;
        for (const auto& [eye, box] : found) {
            SCOPED_TRACE(eye.first);
            for (int i : {eye.first + 1, eye.first + 2, eye.first + 4, eye.first + 5, eye.iris})
                EXPECT_TRUE(cv::Rect2f(box).contains(points[static_cast<std::size_t>(i)]))
                    << "point " << i << " at " << points[static_cast<std::size_t>(i)] << " outside " << box;
        }
    }
    EXPECT_GE(checked, 2) << "the eye cascade found both eyes on too few pictures";
}

// The picture shifted by up to 60 pixels and turned by up to 15 degrees over 30 frames:
// the face is followed and its landmarks move with the picture.
TEST_P(TrainedLandmarks, APictureMovedAlongAKnownPathIsFollowed) {
    const cv::Mat still = cameraFrame(GetParam());
    Tracker tracker;
    const std::vector<cv::Point2f> first = tracker.track(still);
    ASSERT_GE(first.size(), static_cast<std::size_t>(MARKUP_POINTS));
    const cv::Point2f about = centreOf(first, 0, MARKUP_POINTS);
    const double tolerance = 0.05 * eyeDistance(first);
    constexpr int FRAMES = 30;
    int tracked = 0;
    for (int k = 1; k <= FRAMES; ++k) {
        const double t = static_cast<double>(k) / FRAMES;
        cv::Mat move = cv::getRotationMatrix2D(about, 15.0 * t, 1.0);
        move.at<double>(0, 2) += 60.0 * t;
        move.at<double>(1, 2) -= 30.0 * t;
        cv::Mat moved;
        cv::warpAffine(still, moved, move, still.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(90, 90, 90));
        const std::vector<cv::Point2f> points = tracker.track(moved);
        if (points.size() < static_cast<std::size_t>(MARKUP_POINTS))
            continue;
        ++tracked;
        std::vector<cv::Point2f> expected;
        cv::transform(std::vector<cv::Point2f>(first.begin(), first.begin() + MARKUP_POINTS), expected, move);
        double error = 0;
        for (int i = 0; i < MARKUP_POINTS; ++i)
            error += cv::norm(points[static_cast<std::size_t>(i)] - expected[static_cast<std::size_t>(i)]);
        EXPECT_LE(error / MARKUP_POINTS, tolerance) << "frame " << k << ": mean landmark error in pixels";
    }
    EXPECT_GE(tracked, FRAMES - 1);
}

INSTANTIATE_TEST_SUITE_P(OpenCvDocPictures, TrainedLandmarks, ::testing::ValuesIn(PICTURES));

// scikit-image's camera.png on the file camera's slow path, through the tracker as the
// engine runs it (fast mode, the default detector, detecting within the frame): the
// cascade boxes the grass by the tripod's foot now and then, and the attention face mesh
// once took such a box up and followed it. The cameraman's own face lies in the top half.
TEST(TrainedLandmarksOnPictures, NoFaceIsFollowedOnTheGrassOfCameraPng) {
    const char* path = "/usr/lib/python3/dist-packages/skimage/data/camera.png";
    const std::string absent = missing({path, 1.0});
    if (!absent.empty())
        GTEST_SKIP() << "missing " << absent;
    Utils::setCoreResourcePath(std::string(QUOR_FACE_TRACKER_BUILT_RESOURCES) + "/");
    const cv::Mat grey = cv::imread(path, cv::IMREAD_COLOR);
    Platform::Capture::SyntheticPicture picture;
    picture.width = grey.cols;
    picture.height = grey.rows;
    cv::Mat bgraPicture;
    cv::cvtColor(grey, bgraPicture, cv::COLOR_BGR2BGRA);
    picture.bgra.assign(bgraPicture.data, bgraPicture.data + bgraPicture.total() * 4);

    TrackingParameters parameters;
    parameters.faceParameters.requirementMask = Parameters::Requirement::LANDMARKS;
    parameters.faceParameters.trackerOptions.loadingMode = 0;
    parameters.faceParameters.trackerOptions.asyncDetectionMode = 0;
    const std::shared_ptr<IFaceTracker> tracker = makeFaceTracker(nullptr, parameters);
    cv::Mat frame(FRAME_HEIGHT, FRAME_WIDTH, CV_8UC4);
    int onGrass = 0, firstOnGrass = -1;
    for (int index = 0; index < 300; ++index) {
        const auto placement =
            Platform::Capture::stillPicturePlacement(std::uint64_t(index), 30, FRAME_WIDTH, FRAME_HEIGHT);
        Platform::Capture::drawPlacedPicture(frame.data, FRAME_WIDTH, FRAME_HEIGHT, frame.step, picture, placement);
        ImageObjC image(frame);
        TrackingData data;
        data.cameraInfo.setType(CameraType::Front);
        tracker->track(&image, nullptr, &data, parameters);
        for (const auto& face : data.faceTrackingData.faceLandmarks) {
            float y = 0;
            for (const auto& p : face.points)
                y += p.y;
            if (!face.points.empty() && y / static_cast<float>(face.points.size()) > FRAME_HEIGHT / 2.0f) {
                ++onGrass;
                if (firstOnGrass < 0)
                    firstOnGrass = index;
            }
        }
    }
    EXPECT_EQ(onGrass, 0) << "a face on the grass from frame " << firstOnGrass;
}

}  // namespace
}  // namespace BV::Tracking::Face
