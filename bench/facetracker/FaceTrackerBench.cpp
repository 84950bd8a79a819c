// One tracked frame of the face tracker while it follows the face of a real
// picture (its pipeline from the core resources the build writes), against the
// frontal Haar cascade alone on the same picture downscaled, run alternately
// in one run (bench/support/PairedRatio.h).

#include "Src/Common/Utils.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/Tracker.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerImpl.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "bench/support/PairedRatio.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace BV;
using namespace BV::Tracking::Face;

// Measures how long the tracker takes to keep following a face it already has, with a cascade
// detection as the yardstick. The cascade's box enters through one untimed call to track; the
// timed calls pass the same image without a box. The detector handed to the tracker reports no
// faces, so following rests on what the tracker kept from the call before. That makes the order
// binding: seed, check that one face is tracked, then measure.
constexpr const char* REAL_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr const char* FRONTAL_CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
constexpr int DETECTION_WIDTH = 320;  // the width the platform detector downscales to

// The picture upscaled twice into a 1280×720 grey frame.
cv::Mat cameraFrame() {
    const cv::Mat picture = cv::imread(REAL_PICTURE, cv::IMREAD_GRAYSCALE);
    if (picture.empty())
        throw std::runtime_error(std::string("cannot read ") + REAL_PICTURE);
    cv::Mat frame(720, 1280, CV_8UC1, cv::Scalar(90));
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(), 2, 2, cv::INTER_LINEAR);
    // Writes through the region into the frame's own memory, which requires the doubled picture to
    // fit within 1188x702 pixels from this corner.
    scaled.copyTo(frame(cv::Rect(92, 18, scaled.cols, scaled.rows)));
    return frame;
}

// While a face is followed no detection runs; the first frame is seeded with
// the cascade's face as a caller rectangle.
class NoDetector : public IFaceFeatureDetector {
public:
    bool isReady() const override { return false; }
    bool getFaceRectDetector(bool) override { return false; }
    void releaseOpenGLResources(bool) override {}
    void detectWithCompletion(const FaceFeatureDetectorInput&, bool, SuccessCompletionType onSuccess,
                              FailureCompletionType, DetectionParams, bool) override {
        // Completes at once, on the caller's thread, with an empty result: a request is answered
        // as a success without faces, and the failure callback is not used.
        onSuccess({});
    }
    int minDetectableFaceHeightPixels() const override { return 40; }
};

void BM_TrackerFollowingAgainstHaarDetection(benchmark::State& state) {
    Utils::setCoreResourcePath(std::string(QUOR_FACE_TRACKER_BUILT_RESOURCES) + "/");
    const cv::Mat grey = cameraFrame();
    cv::CascadeClassifier cascade(FRONTAL_CASCADE);
    std::vector<cv::Rect> faces;
    // With no cascade loaded the list stays empty, so a missing file, no face and several faces
    // all end in the skip below.
    if (!cascade.empty())
        cascade.detectMultiScale(grey, faces, 1.1, 5, 0, cv::Size(40, 40));
    if (faces.size() != 1) {
        state.SkipWithError("the cascade did not find the one face");
        return;
    }
    cv::Mat small;
    // Keeps the frame's proportions: 320 * 720 / 1280 gives a 320x180 picture.
    cv::resize(grey, small, cv::Size(DETECTION_WIDTH, DETECTION_WIDTH * grey.rows / grey.cols), 0, 0, cv::INTER_AREA);

    // Held here as well as by the tracker, so that the number of tracked faces can be asked for
    // after seeding.
    auto impl = std::make_shared<TrackerImpl>(std::make_shared<QualityProvider>(nullptr), nullptr, false,
                                              TrackerImpl::Seams{nullptr, std::make_shared<NoDetector>()});
    Tracker tracker(nullptr, impl, FaceExpressionAnalyzer());
    ImageObjC image(grey);
    TrackingParameters parameters;
    parameters.faceParameters.requirementMask = Parameters::Requirement::LANDMARKS;
    parameters.faceParameters.trackerOptions.loadingMode = 0;
    CameraInfo camera;
    camera.setType(CameraType::Front);
    const auto trackFrame = [&] {
        // Fresh data for each call, so the returned count comes from this call alone. The
        // parameters captured here carry no rectangle.
        TrackingData data;
        data.cameraInfo = camera;
        tracker.track(&image, nullptr, &data, parameters);
        return data.faceTrackingData.faces.size();
    };

    const cv::Rect& face = faces[0];
    TrackingParameters seeded;
    // Copied before the rectangle is added, so the seeding call has the same requirements and
    // loading mode as the timed ones, while the original parameters stay without a seed.
    seeded.faceParameters = parameters.faceParameters;
    // The box was found in the full-size grey frame that the tracker also gets, so its pixel
    // coordinates need no scaling.
    seeded.faceParameters.externalFaceData =
        Parameters::ExternalFaceData{{{static_cast<float>(face.x), static_cast<float>(face.y),
                                       static_cast<float>(face.width), static_cast<float>(face.height)}},
                                     0,
                                     RestartFlag::NONE};
    TrackingData first;
    first.cameraInfo = camera;
    tracker.track(&image, nullptr, &first, seeded);
    // Without this check a failed seed would go on to time a tracker that has nothing to follow.
    if (impl->getTrackedFacesCount() != 1) {
        state.SkipWithError("the tracker did not follow the face");
        return;
    }
    std::size_t followed = 0;
    std::size_t found = 0;
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { followed = trackFrame(); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::vector<cv::Rect> detected;
                cascade.detectMultiScale(small, detected, 1.1, 5);
                found += detected.size();
            });
        });
    // Uses the sum of detections, so that the compiler can't treat the baseline's result as
    // unneeded.
    benchmark::DoNotOptimize(found);
    state.counters["faces_followed"] = static_cast<double>(followed);
}
// Manual time makes the benchmark report the durations handed to it and not its own clock, which
// would also count the paired detection.
BENCHMARK(BM_TrackerFollowingAgainstHaarDetection)->UseManualTime();

}  // namespace
