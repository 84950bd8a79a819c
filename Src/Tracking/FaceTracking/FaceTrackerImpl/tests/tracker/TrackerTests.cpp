/*
 * Drives Tracker over a TrackerImpl whose face detector is scripted, so the faces come from the
 * test and not from a network or a picture. The fixture writes a one-stage tracking description,
 * then builds both objects and the frame parameters. A test scripts the detector's results before
 * it calls track, then reads the outcome from the implementation's state and the detector's launch
 * and release records.
 */
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/Tracker.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerImpl.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/tests/tracker/ScriptedFaceDetector.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/facemodel/FaceCoreResources.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <fstream>

namespace BV::Tracking::Face {
namespace {

using Testing::faces;
using Testing::ScriptedFaceDetector;

class FaceTrackerTest : public ::testing::Test {
protected:
    // The members' initializers have run before this body, so detector_ already exists when it is
    // passed to the implementation.
    FaceTrackerTest() {
        const std::filesystem::path folder =
            std::filesystem::path(BV::Testing::registerFaceCoreResources()) / "TrackingData";
        std::filesystem::create_directories(folder);
        // The temporary stream closes at the end of this statement, so the whole description is on
        // disk before the tracker is built.
        std::ofstream(folder / "Tracking.xml") << R"(<DependencyGraph>
	<FaceDetectorStage Name="detector" MaxSessionCount="1" TrackingSession.DstShapeId="0" DependencyGraph.Output="FaceLandmarks68"/>
</DependencyGraph>)";
        // The fixture keeps its own reference to the implementation, since the tests read state
        // that they do not reach through Tracker.
        impl_ = std::make_shared<TrackerImpl>(std::make_shared<QualityProvider>(nullptr), nullptr, false,
                                              TrackerImpl::Seams{nullptr, detector_});
        tracker_ = std::make_unique<Tracker>(nullptr, impl_, FaceExpressionAnalyzer());
        parameters_.faceParameters.requirementMask = Parameters::Requirement::LANDMARKS;
        parameters_.faceParameters.trackerOptions.loadingMode = 0;
        parameters_.faceParameters.trackerOptions.asyncDetectionMode = 0;
        data_.cameraInfo.setType(CameraType::Front);
    }

    std::shared_ptr<ScriptedFaceDetector> detector_ = std::make_shared<ScriptedFaceDetector>();
    std::shared_ptr<TrackerImpl> impl_;
    std::unique_ptr<Tracker> tracker_;
    TrackingParameters parameters_;
    TrackingData data_;
    ImageObjC image_{640, 480, ::BV::ColorSpace::Grayscale, true};
};

TEST_F(FaceTrackerTest, TracksOnlyFramesWhoseFacesNoOtherSourceFilled) {
    detector_->results = {faces(1)};
    tracker_->track(&image_, nullptr, &data_, parameters_);
    EXPECT_TRUE(impl_->isStarted());
    EXPECT_EQ(detector_->launches.size(), 1u);
    EXPECT_EQ(impl_->camera().cameraInfo().type(), CameraType::Front);
    // The crop rectangle is the detection region.
    EXPECT_EQ(detector_->launches[0].params.region, parameters_.cropRect);

    TrackingData filled;
    filled.cameraInfo.setType(CameraType::Back);
    // One default face is enough to mark the frame as filled by another source.
    filled.faceTrackingData.faces.resize(1);
    // Without this call isStarted would still be true from the first frame, and the check below
    // could not show that the second frame starts nothing.
    impl_->endTracking();
    tracker_->track(&image_, nullptr, &filled, parameters_);
    EXPECT_FALSE(impl_->isStarted());
    // The count runs over both frames: the one launch is the first frame's.
    EXPECT_EQ(detector_->launches.size(), 1u);
    // The camera is still taken: another camera loses the followed faces.
    EXPECT_EQ(impl_->camera().cameraInfo().type(), CameraType::Back);
    EXPECT_EQ(impl_->getTrackedFacesCount(), 0u);
}

TEST_F(FaceTrackerTest, OnlyTheLargestFinitePointRestartsTheFaceTracking) {
    struct Case {
        float x, y;
        bool restarts;
    };
    // Both coordinates must be FLT_MAX: the middle case has it in x alone and must not restart.
    const Case cases[] = {{FLT_MAX, FLT_MAX, true}, {FLT_MAX, 0.5f, false}, {0.5f, 0.5f, false}};
    for (const auto& c : cases) {
        // A new implementation for each case, so the restart requested by the first cannot show up
        // in the later ones, which expect none.
        auto impl = std::make_shared<TrackerImpl>(std::make_shared<QualityProvider>(nullptr), nullptr, false,
                                                  TrackerImpl::Seams{nullptr, detector_});
        Tracker tracker(nullptr, impl, FaceExpressionAnalyzer());
        TrackingRequestInfo request;
        request.x = c.x;
        request.y = c.y;
        tracker.restartTracking(request);
        EXPECT_EQ(impl->restartRequested(), c.restarts) << c.x << "," << c.y;
        if (c.restarts) {
            EXPECT_EQ(impl->restartFlags(), RestartFlag::REPLACE_SESSIONS);
        }
    }
}

TEST_F(FaceTrackerTest, ColourSpacesAreTheFrameworksWhileNeuralDetectionIsOff) {
    // Compares addresses: the same list object must come back, not an equal copy.
    EXPECT_EQ(&tracker_->getSupportedColorspaces(parameters_), &BaseTracker::getDefaultSupportedColorspaces());
}

TEST_F(FaceTrackerTest, ClearingAllResourcesMakesANewLoaderOnTheNextUse) {
    detector_->results = {faces(1)};
    tracker_->track(&image_, nullptr, &data_, parameters_);
    tracker_->clearAllResources();
    EXPECT_EQ(detector_->releases, 1);
    // Fresh data, because a frame that arrives with faces is not tracked and data_ has already
    // been through a track call.
    TrackingData next;
    // The same camera as the first frame, since a change of camera drops the followed faces.
    next.cameraInfo.setType(CameraType::Front);
    EXPECT_NO_THROW(tracker_->track(&image_, nullptr, &next, parameters_));
    EXPECT_EQ(impl_->getTrackedFacesCount(), 1u);
}

}  // namespace
}  // namespace BV::Tracking::Face
