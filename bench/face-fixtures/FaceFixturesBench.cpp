// The cost of the fitted landmark models of the core resources while they follow a real
// face, against the frontal Haar cascade's detection of the same picture, run
// alternately in one run (bench/support/PairedRatio.h).

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "Src/BrevantTracking/Processing/Frame.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Tracking/Stages/FaceDetectorStage.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"
#include "bench/support/PairedRatio.h"
#include "tools/face-fixtures/FixtureWriters.h"
#include "tools/face-fixtures/LandmarkFitter.h"
#include "tools/face-fixtures/TrackingDataPipeline.h"

namespace {

// Feeds one still picture again and again to a compiled landmark pipeline and times each pass
// against a cascade detection on a smaller copy. The cascade first finds the face at full size,
// and its box seeds the pipeline outside the timing. After that the state lives in a single Frame,
// which runFrame replaces with its successor, so each pass continues from the sessions the last
// one left.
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
    // The region shares the frame's memory, so copyTo writes into the frame itself. The doubled
    // picture must fit: a 548x342 picture becomes 1096x684 and leaves margins of 92 and 18 pixels
    // on both sides.
    scaled.copyTo(frame(cv::Rect(92, 18, scaled.cols, scaled.rows)));
    return frame;
}

// One frame through the pipeline; the frame's sessions carry over to the next call.
void runFrame(const BV::CompiledPipeline& pipeline, BV::Frame& frame, const cv::Mat& grey, const cv::Rect* hint) {
    frame.setImageDecorator(0, QuorFaceFixtures::pictureDecorator(grey));
    frame.setImage(0, grey);
    BV::TrackingStage::setTimeLimit(frame, 0);
    // Without a hint the pipeline has only the sessions carried over from the previous call to go
    // on.
    if (hint) {
        BV::List<BV::Shape2D> hints;
        hints.add(BV::ShapeUtils::buildInitialShapeFromFaceRect(
            {static_cast<double>(hint->x), static_cast<double>(hint->y), static_cast<double>(hint->width),
             static_cast<double>(hint->height)}));
        BV::FaceDetectorStage::setHint(frame, hints);
    }
    pipeline(frame);
    BV::Frame next;
    // The successor must know its predecessor before propagateSessions is called on it. The
    // finished frame's own link backwards is cut, so that the frames don't form a chain that grows
    // with each call.
    next.setPrevFrame(frame);
    frame.setPrevFrame(BV::Frame());
    BV::TrackingSession::propagateSessions(next);
    // The caller is left with the coming frame, not the one just processed; its sessions tell
    // whether a face is still followed.
    frame = next;
}

void BM_FollowingAgainstHaarDetection(benchmark::State& state) {
    const cv::Mat frameImage = cameraFrame();
    cv::CascadeClassifier cascade(FRONTAL_CASCADE);
    cv::Mat small;
    // Multiplying before dividing keeps the integer height right: 320 * 720 / 1280 = 180, whereas
    // 720 / 1280 alone would be 0.
    cv::resize(frameImage, small, cv::Size(DETECTION_WIDTH, DETECTION_WIDTH * frameImage.rows / frameImage.cols), 0, 0,
               cv::INTER_AREA);
    std::vector<cv::Rect> faces;
    cascade.detectMultiScale(frameImage, faces, 1.1, 5, 0, cv::Size(40, 40));
    std::string error;
    const BV::CompiledPipeline pipeline = QuorFaceFixtures::compileTrackingData(
        std::string(QUOR_FACE_FIXTURES_BUILT_RESOURCES) + "/" + QuorFaceFixtures::FixtureNames::TRACKING_DATA, &error);
    // Exactly one face is required, because faces[0] serves as the seed here and again after a
    // loss.
    if (cascade.empty() || faces.size() != 1 || !pipeline) {
        state.SkipWithError(("no face to follow: " + error).c_str());
        return;
    }
    BV::Frame frame;
    runFrame(pipeline, frame, frameImage, &faces[0]);
    if (BV::TrackingSession::getOrCreateSessions(frame).empty()) {
        state.SkipWithError("the fitted models did not accept the face");
        return;
    }
    std::size_t found = 0;
    int lost = 0;
    // A lost face is found again from the detector's box, as the tracker would.
    BenchSupport::runPaired(
        state,
        [&] {
            // Checked outside secondsOf, so the timing holds the pipeline's pass alone. A pass
            // that starts without sessions gets the box again and adds one to the count of lost
            // frames.
            const bool following = !BV::TrackingSession::getOrCreateSessions(frame).empty();
            lost += following ? 0 : 1;
            return BenchSupport::secondsOf(
                [&] { runFrame(pipeline, frame, frameImage, following ? nullptr : &faces[0]); });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::vector<cv::Rect> detected;
                // The box from this small picture is only counted; hints come from the full-size
                // detection, whose coordinates match the pipeline's image.
                cascade.detectMultiScale(small, detected, 1.1, 5);
                found += detected.size();
            });
        });
    benchmark::DoNotOptimize(found);
    state.counters["frames_found_again"] = lost;
}
BENCHMARK(BM_FollowingAgainstHaarDetection)->UseManualTime();

}  // namespace
