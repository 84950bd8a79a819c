// The face tracker's core on single images: the wrapper that follows faces from image to
// image, and the landmarks of the one face inside a given rectangle of a picked picture.

#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/FaceModel/FaceLandmarksDetectorOnImage.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/AdvancedTrackerWrapper.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceDataExtraction.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceOnImageTracker.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerImpl.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/tests/tracker/DetectorOnlyPipeline.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/tests/tracker/ScriptedFaceDetector.h"

#include <gtest/gtest.h>
#include <opencv2/core/mat.hpp>

#include <optional>

namespace BV::Tracking::Face {
namespace {

using Requirement = Parameters::Requirement;
using Testing::faces;
using Testing::ScriptedFaceDetector;

// Every tracker of the program loads from the same core resources, installed before the first.
class AdvancedTrackerWrapperTest : public ::testing::Test {
protected:
    Testing::PipelineResources resources_;
};

// The row with mode 7 shows the cap: min(7, 2) gives 2, with the same detection mode as the first
// row. Everything else is checked against the values a new wrapper starts with, before any setter
// has widened them.
TEST_F(AdvancedTrackerWrapperTest, TracksInTheGivenModeAtMostAndNeverInTheBackground) {
    const std::pair<TrackingMode, FaceDetectionMode> cases[] = {
        {TrackingModes::PRECISE, FaceDetectionMode::Accurate},
        {TrackingModes::FAST, FaceDetectionMode::Default},
        {7, FaceDetectionMode::Accurate},
    };
    for (const auto& [mode, detection] : cases) {
        AdvancedTrackerWrapper wrapper(mode, nullptr, std::make_shared<ScriptedFaceDetector>());
        const Parameters& p = wrapper.parameters();
        // The explicit template argument lets the literal 2 be compared with a TrackingMode, and
        // int(mode) prints the mode as a number whatever its type is.
        EXPECT_EQ(p.trackerOptions.trackingMode, std::min<TrackingMode>(mode, 2)) << int(mode);
        EXPECT_EQ(wrapper.qualityProvider()->getFaceDetectionMode(), detection) << int(mode);
        EXPECT_EQ(p.trackerOptions.asyncDetectionMode, 0);
        EXPECT_EQ(p.trackerOptions.loadingMode, 0);
        EXPECT_EQ(p.trackerOptions.recordingState, 4);
        EXPECT_FALSE(p.trackerOptions.preciseDetection);
        EXPECT_EQ(p.numberOfFaces, 1u);
        EXPECT_EQ(p.minFaceHeight, 0.06f);
        EXPECT_EQ(p.requirementMask, 0u);
        EXPECT_EQ(p.faceMeshVersion, -1);
    }
}

// For the number of faces the largest request wins: 3, then 1, then -5 leaves 3. For the face
// height the smallest wins: 64 pixels lower the starting 0.06 to 0.05, and the larger 128 then
// changes nothing.
TEST_F(AdvancedTrackerWrapperTest, SettersOnlyWidenWhatIsAsked) {
    AdvancedTrackerWrapper wrapper(TrackingModes::FAST, nullptr, std::make_shared<ScriptedFaceDetector>());
    wrapper.setNumberOfFacesToTrack(3);
    wrapper.setNumberOfFacesToTrack(1);
    wrapper.setNumberOfFacesToTrack(-5);
    EXPECT_EQ(wrapper.parameters().numberOfFaces, 3u);
    wrapper.setMinFacePixelHeight(64);
    wrapper.setMinFacePixelHeight(128);
    EXPECT_EQ(wrapper.parameters().minFaceHeight, 0.05f);
    wrapper.setMinFacePixelHeight(-64);
    EXPECT_EQ(wrapper.parameters().minFaceHeight, 0.05f) << "a negative height is no height";
    // The second call adds its bits to those of the first instead of replacing them, which
    // together gives binary 1101.
    wrapper.addTrackingRequirement(Requirement::CANDIDE);
    wrapper.addTrackingRequirement(Requirement::LANDMARKS | Requirement::EYE_LANDMARKS);
    EXPECT_EQ(wrapper.parameters().requirementMask, 0x0Du);
}

// Two answers are scripted for the two launches expected, one for the first image and one for the
// image after the restart. If the image between them launched a detection, it would take the
// second answer and the launch counts would no longer fit.
TEST_F(AdvancedTrackerWrapperTest, FollowsFacesFromImageToImageUntilRestarted) {
    auto detector = std::make_shared<ScriptedFaceDetector>();
    AdvancedTrackerWrapper wrapper(TrackingModes::FAST, nullptr, detector);
    wrapper.addTrackingRequirement(Requirement::LANDMARKS);
    detector->results = {faces(1), faces(1)};

    const ImageObjC image(640, 480, ::BV::ColorSpace::Grayscale, true);
    FaceTrackingData first = wrapper.trackImage(image);
    ASSERT_EQ(detector->launches.size(), 1u);
    EXPECT_FALSE(detector->launches[0].async);
    EXPECT_EQ(first.detectedFaceRects, faces(1).faces);
    EXPECT_EQ(wrapper.tracker().getTrackedFacesCount(), 1u);
    const CameraInfo& camera = wrapper.tracker().camera().cameraInfo();
    // The test passes no camera, so the type and the 60 degrees are what the wrapper fills in by
    // itself, and the size is that of the image.
    EXPECT_EQ(camera.type(), CameraType::Front);
    EXPECT_EQ(camera.size(), (CameraSize{640, 480}));
    EXPECT_FLOAT_EQ(camera.horizontalFieldOfView(), 60.0f);
    EXPECT_GT(camera.verticalFieldOfView(), 0.0f) << "completed from the horizontal one";

    // The matrix form tracks the same pixels; the face is followed without a new detection.
    cv::Mat matrix(480, 640, CV_8UC1, cv::Scalar(0));
    // cv::Mat takes rows before columns, so 480 by 640 here has the same size as the 640 by 480
    // image above.
    wrapper.trackImage(matrix);
    EXPECT_EQ(detector->launches.size(), 1u);
    EXPECT_EQ(wrapper.tracker().getTrackedFacesCount(), 1u);

    wrapper.restartTracking();
    EXPECT_EQ(wrapper.trackImage(image).detectedFaceRects, faces(1).faces);
    EXPECT_EQ(detector->launches.size(), 2u) << "each image after a restart is detected afresh";
    // Still one face and not two: the face detected after the restart takes the place of the one
    // followed before it.
    EXPECT_EQ(wrapper.tracker().getTrackedFacesCount(), 1u);
}

// Installs face landmarks detectors over the tracker with a scripted detector, keeping the
// last one made for the test to look into.
struct InstalledFaceOnImageTracker {
    // The factory captures this, so the object has to stay where it is while installed, and it
    // must exist before the code under test asks for a tracker.
    InstalledFaceOnImageTracker() {
        FaceLandmarksDetectorOnImage::registerTrackerFactory([this](auto experiments, auto assets) {
            made = std::make_shared<FaceOnImageTracker>(experiments, assets, TrackerImpl::Seams{nullptr, detector});
            return made;
        });
    }
    // Registers an empty factory before the members go, so that no later call can reach a
    // destroyed object and the next test starts without this one's tracker.
    ~InstalledFaceOnImageTracker() { FaceLandmarksDetectorOnImage::registerTrackerFactory({}); }

    Testing::PipelineResources resources;
    std::shared_ptr<ScriptedFaceDetector> detector = std::make_shared<ScriptedFaceDetector>();
    // Null until the factory has run, so tests read it only after detectOnImage. Each further run
    // replaces it.
    std::shared_ptr<FaceOnImageTracker> made;
};

// The placement of the face the tracker follows (its session's shape), if any.
std::optional<SimilarityTransform2D<float>> followedFace(const TrackerImpl& tracker) {
    Frame frame = tracker.frame();
    const auto& sessions = TrackingSession::getOrCreateSessions(frame);
    // Anything but exactly one session counts as no followed face. A face left over from an
    // earlier image therefore fails expectPlacement instead of slipping through as sessions[0].
    if (sessions.size() != 1)
        return std::nullopt;
    Shape2D shape = object_cast<Shape2D>(sessions[0].getShape(SessionSlot::LANDMARKS));
    // A session can exist without a landmarks shape, and then there is no placement to compare.
    if (shape.isNone())
        return std::nullopt;
    return shape.transform2D();
}

// Where a face found at a pixel rectangle of the upright image is placed.
SimilarityTransform2D<float> placedAt(Rect<float> pixels, std::int32_t rotation) {
    // A width and height of 1 leave the rectangle unscaled, so pixels go in and pixels come out.
    // The expectation uses the tracker's own placement rule; that rule is checked by itself in
    // InitialShapesArePlacedScaledAndTurned.
    List<Shape2D> shapes = TrackerImpl::initialShapes({pixels}, 1.0f, 1.0f, rotation);
    Shape2D shape = object_cast<Shape2D>(shapes[0]);
    return shape.transform2D();
}

void expectPlacement(const std::optional<SimilarityTransform2D<float>>& actual,
                     const SimilarityTransform2D<float>& expected) {
    // Without this check the lines below would read an empty optional. It ends only this helper,
    // so the calling test runs on after a failure.
    ASSERT_TRUE(actual);
    EXPECT_FLOAT_EQ(actual->a, expected.a);
    EXPECT_FLOAT_EQ(actual->b, expected.b);
    EXPECT_FLOAT_EQ(actual->tx, expected.tx);
    EXPECT_FLOAT_EQ(actual->ty, expected.ty);
}

// The relative rectangle is scaled by the upright size. For 720 by 1280 that gives 0.25 × 720 =
// 180, 0.25 × 1280 = 320, 360 and 640; after a quarter turn the size is 1280 by 720 and the same
// fractions give 320, 180, 640 and 360. The face rotation in the third row turns the shape but not
// the rectangle, so its pixels equal those of the first.
TEST(FaceLandmarksDetectorOnImage, TheRectangleSeedsTheTrackerInPixelsOfTheUprightImage) {
    struct Case {
        std::int32_t transform;
        std::int32_t faceRotation;
        Rect<float> pixels;
    };
    // A 720×1280 portrait picture; one quarter turn makes it 1280×720 upright.
    const Case cases[] = {
        {0, 0, {180, 320, 360, 640}},
        {1, 0, {320, 180, 640, 360}},
        {0, 1, {180, 320, 360, 640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "transform " << c.transform << " rotation " << c.faceRotation);
        // Made anew for each case and before the detector, so the factory is in place and neither
        // launches nor a followed face pass from one case to the next.
        InstalledFaceOnImageTracker installed;
        FaceLandmarksDetectorOnImage detector(nullptr, {});
        const ImageObjC image(720, 1280, ::BV::ColorSpace::Grayscale, true);
        detector.detectOnImage(&image, {0.25f, 0.25f, 0.5f, 0.5f}, c.faceRotation, c.transform, false);
        EXPECT_TRUE(installed.detector->launches.empty()) << "the rectangle replaces detection";
        expectPlacement(followedFace(installed.made->tracker()), placedAt(c.pixels, c.faceRotation));
        const CameraInfo& camera = installed.made->tracker().camera().cameraInfo();
        EXPECT_EQ(camera.type(), CameraType::Back);
        // The size stays that of the picture as stored, even when the transform turns it; the turn
        // is carried only by the input transform checked below.
        EXPECT_EQ(camera.size(), (CameraSize{720, 1280}));
        EXPECT_FLOAT_EQ(camera.horizontalFieldOfView(), 40.0f) << "the shorter side's";
        EXPECT_EQ(camera.inputTransform().code, static_cast<std::uint32_t>(c.transform));
    }
}

// The two rectangles lie apart, so a face kept from the first call would show as a second session
// or a wrong placement. The second one is (0.5 × 640, 0.5 × 480, 0.25 × 640, 0.25 × 480) = (320,
// 240, 160, 120).
TEST(FaceLandmarksDetectorOnImage, EachImageStartsAfresh) {
    InstalledFaceOnImageTracker installed;
    FaceLandmarksDetectorOnImage detector(nullptr, {});
    const ImageObjC image(640, 480, ::BV::ColorSpace::Grayscale, true);
    detector.detectOnImage(&image, {0.1f, 0.1f, 0.25f, 0.25f}, 0, 0, false);
    const FaceOnImageResult result = detector.detectOnImage(&image, {0.5f, 0.5f, 0.25f, 0.25f}, 0, 0, false);
    EXPECT_EQ(installed.made->tracker().getTrackedFacesCount(), 1u) << "the old face does not carry over";
    expectPlacement(followedFace(installed.made->tracker()), placedAt({320, 240, 160, 120}, 0));
    // This pipeline yields no landmarks: the result is the default one.
    EXPECT_TRUE(result.landmarks.points.empty());
    EXPECT_FALSE(result.baseFaceMesh);
}

TEST(FaceOnImageParameters, ThePictureIsTrackedPreciselyForOneFaceWithTheRequestsNeeds) {
    struct Case {
        bool withFaceMesh;
        Parameters::RequirementMask mask;
        std::int32_t version;
    };
    // The face mesh mask 0xDD contains all the bits of the landmarks mask 0x0D and adds 0xD0. Only
    // the mesh request carries a version; -1 stands for none.
    for (const Case& c : {Case{false, 0x0D, -1}, Case{true, 0xDD, 3}}) {
        InstalledFaceOnImageTracker installed;
        FaceLandmarksDetectorOnImage detector(nullptr, {});
        FaceOnImageRequest request;
        request.facePixels = {1, 2, 3, 4};
        request.faceRotation = 1;
        request.requirementMask = c.withFaceMesh ? FaceLandmarksDetectorOnImage::FACE_MESH_REQUIREMENTS
                                                 : FaceLandmarksDetectorOnImage::LANDMARKS_REQUIREMENTS;
        request.faceMeshVersion = c.withFaceMesh ? FaceLandmarksDetectorOnImage::FACE_MESH_VERSION : -1;
        const Parameters p = faceOnImageParameters(request);
        EXPECT_EQ(p.requirementMask, c.mask);
        EXPECT_EQ(p.inactiveRequirementMask, 0u);
        EXPECT_EQ(p.faceMeshVersion, c.version);
        EXPECT_EQ(p.numberOfFaces, 1u);
        EXPECT_EQ(p.minFaceHeight, 0.06f);
        EXPECT_EQ(p.trackerOptions, (TrackerOptions{0, 0, 0, 4, false}));
        // Has to be an assertion, since the next check dereferences the optional. The rectangle
        // goes in unscaled, in pixels, and REPLACE_SESSIONS agrees with the fresh start that
        // EachImageStartsAfresh expects.
        ASSERT_TRUE(p.externalFaceData);
        EXPECT_EQ(*p.externalFaceData,
                  (Parameters::ExternalFaceData{{{1, 2, 3, 4}}, 1, RestartFlag::REPLACE_SESSIONS}));
    }
    // The field of view lies on the shorter side.
    EXPECT_FLOAT_EQ(faceOnImageCamera({1280, 720}, 0).verticalFieldOfView(), 40.0f);
    // In portrait the width of 720 is the shorter side, so the 40 degrees are horizontal; for the
    // landscape size above they are vertical.
    EXPECT_FLOAT_EQ(faceOnImageCamera({720, 1280}, 0).horizontalFieldOfView(), 40.0f);
}

// With transform 0 only y is flipped: 100 - 20 - 40 = 40. Transform 2 mirrors x instead, 100 - 10
// - 30 = 60, transform 8 does both and transform 4 changes nothing. Transforms 1 and 5 swap width
// and height: y becomes 200 - 10 - 30 = 160, while x is 100 - 20 - 40 = 40 for the first and the
// old y, 20, for the second.
TEST(FaceLandmarksDetectorOnImage, FaceRegionsMapBackIntoTheImageWithTheYAxisFlipped) {
    struct Case {
        std::int32_t transform;
        Size<int> image;
        Rect<int> rect, expected;
    };
    const Case cases[] = {
        {0, {100, 100}, {10, 20, 30, 40}, {10, 40, 30, 40}},
        {2, {100, 100}, {10, 20, 30, 40}, {60, 20, 30, 40}},
        {8, {100, 100}, {10, 20, 30, 40}, {60, 40, 30, 40}},
        {4, {100, 100}, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {1, {100, 200}, {10, 20, 30, 40}, {40, 160, 40, 30}},
        {5, {100, 200}, {10, 20, 30, 40}, {20, 160, 40, 30}},
        // Clipped to the image; a region wholly outside it is empty.
        {0, {100, 100}, {-10, -10, 30, 30}, {0, 80, 20, 20}},
        {0, {100, 100}, {150, 20, 30, 40}, {150, 40, 0, 40}},
    };
    // In the first clipped row the flip gives y = 100 + 10 - 30 = 80, so the region reaches from
    // 80 to 110 and is cut to a height of 20. The row wholly outside keeps its x of 150 and its
    // height and loses only its width.
    for (const Case& c : cases) {
        EXPECT_EQ(FaceLandmarksDetectorOnImage::transformFaceRegion(c.rect, c.image, c.transform), c.expected)
            << "transform " << c.transform << " rect " << c.rect.x << "," << c.rect.y;
    }
}

}  // namespace
}  // namespace BV::Tracking::Face
