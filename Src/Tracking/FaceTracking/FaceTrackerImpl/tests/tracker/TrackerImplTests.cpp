/*
 * Drives the face tracker frame by frame with a scripted detector, a clock the tests move by hand
 * and a pipeline that needs no neural models of its own to open sessions. The fixture hands the
 * clock and the detector to each tracker through its seams; track() then runs a whole frame, while
 * reinitialize() stops after detection so that its hints can still be read from the frame. Results
 * are read from the shared tracking data, the recorded launches and the tracker's accessors. The
 * detector and the data outlive a single tracker, so tests that loop over cases clear or set again
 * what they count.
 */
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Tracking/Stages/FaceDetectorStage.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"
#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "Src/Tracking/FaceTracking/FaceDetector/tests/FakeFaceDetectors.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/PipelineLoader.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerImpl.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/tests/tracker/DetectorOnlyPipeline.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/tests/tracker/ScriptedFaceDetector.h"
#include "testing/engine/LogCapture.h"
#include "testing/facemodel/FaceCoreResources.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace BV::Tracking::Face {
namespace {

using Testing::faces;
using Testing::ScriptedFaceDetector;
using namespace std::chrono_literals;

using Testing::PipelineResources;

// The smallest request that tracks something. By default it wants one face and detects
// synchronously, so a scripted face can be found and followed within a single track() call.
Parameters landmarks(std::uint64_t numberOfFaces = 1, std::uint8_t asyncDetectionMode = 0) {
    Parameters parameters;
    parameters.requirementMask = Parameters::Requirement::LANDMARKS;
    parameters.numberOfFaces = numberOfFaces;
    parameters.trackerOptions.loadingMode = 0;  // compile within the frame
    parameters.trackerOptions.asyncDetectionMode = asyncDetectionMode;
    parameters.trackerOptions.recordingState = 0;
    return parameters;
}

std::size_t sessionCount(Frame frame) { return TrackingSession::getOrCreateSessions(frame).size(); }

class TrackerImplTest : public ::testing::Test {
protected:
    std::unique_ptr<TrackerImpl> makeTracker(Experiment::ExperimentProvider* experiments = nullptr) {
        // The deleter does nothing because the caller keeps ownership, so the experiments must
        // outlive the tracker. With the default argument the provider pointer is simply null.
        std::shared_ptr<Experiment::ExperimentProvider> provider(experiments, [](auto*) {});
        // The clock reads now_ at each call, so adding to now_ moves the time of trackers already
        // made. It captures the fixture, which a tracker must therefore not outlive.
        return std::make_unique<TrackerImpl>(std::make_shared<QualityProvider>(provider), nullptr, false,
                                             TrackerImpl::Seams{[this] { return now_; }, detector_});
    }
    void track(TrackerImpl& tracker, const Parameters& parameters) {
        tracker.track(&image_, nullptr, data_, parameters, region_);
    }
    // Runs the re-initialization without a pipeline.
    void reinitialize(TrackerImpl& tracker, const Parameters& parameters) {
        tracker.runReinitialization(&image_, nullptr, data_, parameters, region_, true, true);
    }

    PipelineResources resources_;
    std::shared_ptr<ScriptedFaceDetector> detector_ = std::make_shared<ScriptedFaceDetector>();
    // Time stands still unless a test adds to it, so limits between launches can be met to the
    // millisecond.
    TrackerImpl::Clock::time_point now_{1h};
    ImageObjC image_{640, 480, ::BV::ColorSpace::Grayscale, true};
    FaceTrackingData data_;
    Rect<float> region_{0, 0, 1, 1};
};

// The bit 0x40 is what asks for a mesh version, and it counts even when it is only in the inactive
// mask. With an active mask of 0 nothing is tracked, so the missing version in the first row does
// no harm. The last row shows that giving a version is enough.
TEST_F(TrackerImplTest, MissingMeshVersionThrowsOnlyWhenSomethingIsTracked) {
    struct Case {
        Parameters::RequirementMask active, inactive;
        std::int32_t version;
        bool throws;
    };
    const Case cases[] = {
        {0, 0x40, -1, false},
        {0x1, 0x40, -1, true},
        {0x40, 0, -1, true},
        {0x1, 0x40, 2, false},
    };
    for (const auto& c : cases) {
        auto tracker = makeTracker();
        Parameters parameters = landmarks();
        parameters.requirementMask = c.active;
        parameters.inactiveRequirementMask = c.inactive;
        parameters.faceMeshVersion = c.version;
        if (c.throws) {
            try {
                track(*tracker, parameters);
                // Reached only if track() returned. The catch below takes Exception alone, so a
                // different exception type fails the test too.
                ADD_FAILURE() << "no exception for " << c.active;
            } catch (const Exception& error) {
                EXPECT_STREQ(error.what(), "Face mesh version should be specified!");
            }
        } else {
            EXPECT_NO_THROW(track(*tracker, parameters)) << c.active;
        }
        // The check for the version comes before the start: a tracker that threw does not count as
        // started.
        EXPECT_EQ(tracker->isStarted(), c.active != 0 && !c.throws) << c.active;
        // This relies on the row with mask 0 being the first, since the recorded launches are not
        // cleared between cases.
        if (c.active == 0) {
            EXPECT_TRUE(detector_->launches.empty());
        }
    }
}

// Launch, result, hint and new session all happen inside the first track() call. The script holds
// one answer, so a needless later detection would find no faces, and it would also show in the
// launch count.
TEST_F(TrackerImplTest, SynchronousDetectionSeedsThePipelineOfTheSameFrame) {
    auto tracker = makeTracker();
    detector_->results = {faces(1)};
    track(*tracker, landmarks());
    ASSERT_EQ(detector_->launches.size(), 1u);
    EXPECT_FALSE(detector_->launches[0].async);
    EXPECT_EQ(tracker->getTrackedFacesCount(), 1u);
    EXPECT_EQ(data_.detectedFaceRects, faces(1).faces);
    EXPECT_EQ(data_.failedAttemptsToDetectFace, 0);
    // The "after" call of the same frame clears the flag again.
    EXPECT_FALSE(data_.faceWasJustInitialised);
    EXPECT_TRUE(data_.candide);

    // One face followed and one wanted: no further detection.
    track(*tracker, landmarks());
    track(*tracker, landmarks());
    EXPECT_EQ(detector_->launches.size(), 1u);
    EXPECT_EQ(tracker->getTrackedFacesCount(), 1u);
}

TEST_F(TrackerImplTest, FurtherFacesAreSoughtAsynchronouslyAfterThePipelineUnderTheSchedule) {
    auto tracker = makeTracker();
    detector_->results = {faces(1)};
    track(*tracker, landmarks(2));
    ASSERT_EQ(tracker->getTrackedFacesCount(), 1u);
    // Drops the first launch, which was synchronous because no face was followed yet, so that the
    // check below that launches are asynchronous sees only the later ones.
    detector_->launches.clear();

    // With the default schedule and one face per result: five launches (the
    // first one above) without a time condition, then more than 30 ms between launches.
    std::vector<bool> launchedAt;
    // The first four steps use up the launches without a time condition. The fifth comes 1 ms
    // after the last launch, which is too soon; 30 ms more make 31, which is over the limit. After
    // that launch 1 + 29 = 30 ms is not yet more than 30, and the last step makes it 31.
    const std::chrono::milliseconds steps[] = {1ms, 1ms, 1ms, 1ms, 1ms, 30ms, 1ms, 29ms, 1ms};
    for (const auto step : steps) {
        now_ += step;
        const std::size_t before = detector_->launches.size();
        // Assigned and not appended, so an answer left over from a frame without a launch does not
        // pile up.
        detector_->results = {faces(1)};
        track(*tracker, landmarks(2));
        // Looks only at the first of the two frames; the second one is there to take the released
        // result.
        launchedAt.push_back(detector_->launches.size() > before);
        detector_->release();  // taken by the next frame's "before" call
        track(*tracker, landmarks(2));
    }
    EXPECT_EQ(launchedAt, (std::vector<bool>{true, true, true, true, false, true, false, false, true}));
    for (const auto& launch : detector_->launches)
        EXPECT_TRUE(launch.async);
    EXPECT_EQ(tracker->detectionSchedule().scheduleIndex(), 1);
}

// Each result starts from the same schedule position, index 2 and step 1. No face and no score
// leaves it there and counts as a miss; one face moves it to step 2; two or more move it to index
// 1, step 26. The scored result has no faces, yet it is no miss and advances like a single face,
// but it leaves no hint.
TEST_F(TrackerImplTest, ResultsSetTheScoreTheMissedCountAndTheSchedule) {
    struct Case {
        FaceDetectorData result;
        float score;
        std::int32_t missed;
        std::int32_t index, step;  // from index 2, step 1
    };
    FaceDetectorData scored;
    scored.classifierScore = 0.7f;
    const Case cases[] = {
        {faces(0), 0.0f, 1, 2, 1},  {faces(1), 0.0f, 0, 2, 2}, {faces(2), 1.0f, 0, 1, 26},
        {faces(3), 1.0f, 0, 1, 26}, {scored, 0.7f, 0, 2, 2},
    };
    for (const auto& c : cases) {
        auto tracker = makeTracker();
        // Set by hand so that moves in both directions can be seen: a step forward as well as a
        // fall back to index 1.
        tracker->detectionSchedule().setPosition(2, 1);
        detector_->results = {c.result};
        reinitialize(*tracker, landmarks());
        SCOPED_TRACE(c.result.faces.size());
        EXPECT_FLOAT_EQ(tracker->lastClassifierScore(), c.score);
        EXPECT_EQ(tracker->missedDetections(), c.missed);
        EXPECT_EQ(data_.failedAttemptsToDetectFace, c.missed);
        EXPECT_EQ(tracker->detectionSchedule().scheduleIndex(), c.index);
        EXPECT_EQ(tracker->detectionSchedule().scheduleStep(), c.step);
        // Still set here, because the call that clears it at the end of a full frame is not run by
        // reinitialize().
        EXPECT_TRUE(data_.faceWasJustInitialised);
        EXPECT_EQ(FaceDetectorStage::hasHint(tracker->frame()), !c.result.faces.empty());
    }
}

// REPLACE_SESSIONS drops the followed face, so no session is left until a pipeline opens new ones
// from the hints. OVERWRITE_SESSIONS keeps the session and marks the frame for overwriting. In
// both cases the two new faces wait as hints.
TEST_F(TrackerImplTest, RestartFlagsActOnTheNextResultsHints) {
    struct Case {
        RestartFlags flags;
        std::size_t sessions;
        bool overwrite;
    };
    const Case cases[] = {{RestartFlag::REPLACE_SESSIONS, 0, false}, {RestartFlag::OVERWRITE_SESSIONS, 1, true}};
    for (const auto& c : cases) {
        auto tracker = makeTracker();
        detector_->results = {faces(1)};
        track(*tracker, landmarks());
        ASSERT_EQ(tracker->getTrackedFacesCount(), 1u);
        tracker->restartTracking(c.flags);
        // Two faces, though only one is wanted, so these hints cannot be mistaken for those of the
        // first frame.
        detector_->results = {faces(2)};
        // A restart is looked after even though the one wanted face is followed.
        reinitialize(*tracker, landmarks());
        EXPECT_EQ(sessionCount(tracker->frame()), c.sessions) << c.flags;
        EXPECT_EQ(TrackingSession::getOverwrite(tracker->frame()), c.overwrite) << c.flags;
        EXPECT_EQ(FaceDetectorStage::getHint(tracker->frame()).size(), 2) << c.flags;
        // The request is used up.
        reinitialize(*tracker, landmarks());
        // One launch belongs to the first track() and one to the restart; the last call added
        // none.
        EXPECT_EQ(detector_->launches.size(), 2u);
        // The detector is shared by both cases, and the count above would otherwise go on from the
        // first.
        detector_->launches.clear();
    }
}

TEST_F(TrackerImplTest, ExternalFacesBecomeHintsAndTheSessionLimit) {
    auto tracker = makeTracker();
    // Without any faces no hint is set, and the session limit reads 0.
    tracker->setExternalFaceData({{}, 0, RestartFlag::NONE});
    EXPECT_FALSE(FaceDetectorStage::hasHint(tracker->frame()));
    EXPECT_EQ(FaceDetectorStage::getMaxSessionCount(tracker->frame()), 0);

    Parameters parameters = landmarks();
    // The rectangle is in pixels of the 640 by 480 image, not in fractions as the detector's
    // answers are.
    parameters.externalFaceData = Parameters::ExternalFaceData{{{100, 50, 200, 200}}, 1, RestartFlag::NONE};
    track(*tracker, parameters);
    // A frame with a hint launches no detection; the pipeline opens the session.
    EXPECT_TRUE(detector_->launches.empty());
    EXPECT_EQ(tracker->getTrackedFacesCount(), 1u);
}

TEST_F(TrackerImplTest, InitialShapesArePlacedScaledAndTurned) {
    const std::vector<Rect<float>> rects{{0.25f, 0.5f, 0.5f, 0.25f}};
    const List<Shape2D> upright = TrackerImpl::initialShapes(rects, 640, 480, 0);
    const List<Shape2D> turned = TrackerImpl::initialShapes(rects, 640, 480, 1);
    ASSERT_EQ(upright.size(), 1);
    // The fractions scaled by hand: 0.25 × 640 = 160, 0.5 × 480 = 240, 0.5 × 640 = 320 and 0.25 ×
    // 480 = 120.
    const Shape2D expected = ShapeUtils::buildInitialShapeFromFaceRect({160, 240, 320, 120});
    const auto& a = upright.at(0).getTransform2D();
    const auto& b = turned.at(0).getTransform2D();
    EXPECT_FLOAT_EQ(a.a, expected.getTransform2D().a);
    EXPECT_FLOAT_EQ(a.tx, expected.getTransform2D().tx);
    EXPECT_FLOAT_EQ(a.ty, expected.getTransform2D().ty);
    // A quarter turn: (a, b) → (−b, a), the translation kept.
    EXPECT_NEAR(b.a, -a.b, 1e-4f);
    // Compared with a tolerance, which leaves room for the rounding of the turn.
    EXPECT_NEAR(b.b, a.a, 1e-4f);
    EXPECT_FLOAT_EQ(b.tx, a.tx);
}

// The second call turns, and then each fourth one after it, so the sixth does as well. With
// recording state 1, or when a single face is wanted, no call turns.
TEST_F(TrackerImplTest, EveryFourthSearchForFurtherFacesTurnsAQuarter) {
    struct Case {
        std::uint64_t faces;
        std::uint8_t recordingState;
        std::vector<std::int32_t> orientations;
    };
    const Case cases[] = {
        {3, 0, {0, 1, 0, 0, 0, 1}},
        {3, 2, {0, 1, 0, 0, 0, 1}},
        {3, 1, {0, 0, 0, 0, 0, 0}},
        {1, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Each call moves the tracker's own count on. The two forms get a tracker each, so that
        // the calls of one cannot shift the pattern of the other.
        auto tracker = makeTracker();
        auto legacy = makeTracker();
        std::vector<std::int32_t> got, gotLegacy;
        for (std::size_t i = 0; i < c.orientations.size(); ++i) {
            got.push_back(tracker->getFaceOrientationToDetect(c.faces, c.recordingState));
            gotLegacy.push_back(legacy->getFaceOrientationToDetectLegacy(c.faces, c.recordingState));
        }
        EXPECT_EQ(got, c.orientations) << c.faces << "/" << int(c.recordingState);
        EXPECT_EQ(gotLegacy, c.orientations) << "legacy " << c.faces << "/" << int(c.recordingState);
    }
}

// No frame is tracked here: the call alone builds the pipeline, since landmarks() asks for
// compiling within the frame. The result tells whether a pipeline is there to be used.
TEST_F(TrackerImplTest, UpdatePipelineCompilesOnceAndThenAnswersAtOnce) {
    auto tracker = makeTracker();
    EXPECT_FALSE(tracker->pipelineLoader().compiledPipeline());
    EXPECT_TRUE(tracker->updatePipeline(data_, landmarks())) << "compiled within the call";
    EXPECT_TRUE(tracker->pipelineLoader().compiledPipeline());
    EXPECT_TRUE(tracker->updatePipeline(data_, landmarks()));
}

// A detector that needs 20 pixels may see the image shrunk to 20 / 28.8, about 0.69, and the
// smallest face is still found. With two faces wanted the scale stays 1. In the row with mode 0
// the detector's 10 is replaced by 15, about 0.52, and 60 / 28.8 would enlarge the image, so it is
// held at 1.
TEST_F(TrackerImplTest, DetectionScaleFollowsTheSmallestFaceWanted) {
    struct Case {
        int minHeight;
        std::uint64_t faces;
        std::uint8_t mode;
        float scale;
    };
    // 480 × 0.06 = 28.8 pixels for the smallest face.
    const Case cases[] = {
        {20, 1, 2, 20 / 28.8f},
        {20, 2, 2, 1.0f},
        {10, 1, 0, 15 / 28.8f},
        {60, 1, 2, 1.0f},
    };
    for (const auto& c : cases) {
        detector_->minHeight = c.minHeight;
        auto tracker = makeTracker();
        Parameters parameters = landmarks(c.faces);
        parameters.trackerOptions.trackingMode = c.mode;
        FaceFeatureDetectorDetectionParams params;
        tracker->fillDetectionScaleParams(parameters, {640, 480}, params);
        EXPECT_NEAR(params.scale, c.scale, 1e-5f) << c.minHeight;
        // The face size passed on shrinks with the scale: for the first row 0.694 × 0.06 is about
        // 0.042.
        EXPECT_NEAR(params.minFaceSize, c.scale * 0.06f, 1e-6f) << c.minHeight;
    }
}

TEST_F(TrackerImplTest, LaunchCarriesTheFrameRegionRotationAndLimits) {
    auto tracker = makeTracker();
    CameraInfo camera;
    camera.setType(CameraType::Front);
    camera.setInputTransform(RectTransform(1));
    // Must come before the frame, since the launch takes its rotation from the camera: transform 1
    // arrives as image rotation 1.
    tracker->updateCameraInfo(camera);
    region_ = {0.1f, 0.2f, 0.5f, 0.6f};
    Parameters parameters = landmarks(4);
    parameters.trackerOptions.preciseDetection = true;
    reinitialize(*tracker, parameters);
    ASSERT_EQ(detector_->launches.size(), 1u);
    const auto& params = detector_->launches[0].params;
    EXPECT_EQ(params.region, region_);
    EXPECT_EQ(params.imageRotation, 1);
    EXPECT_EQ(params.maxFaces, 4);
    EXPECT_TRUE(params.chainedPreciseDetection);
    // This tracker was made without experiments, so none asks for the classifier.
    EXPECT_FALSE(params.runClassifier);
    EXPECT_FALSE(detector_->launches[0].hadTexture);
}

TEST_F(TrackerImplTest, FailedOrAbandonedDetectionLeavesTrackAndTheNextFrameTriesAgain) {
    // A detector that fails, or that drops both completions: the launch still
    // resolves, as an exception when taken.
    for (const bool abandoned : {false, true}) {
        auto tracker = makeTracker();
        // Needed because the detector is shared by both rounds and the count at the end covers
        // only the present one.
        detector_->launches.clear();
        detector_->failNext = !abandoned;
        detector_->dropNext = abandoned;
        EXPECT_ANY_THROW(track(*tracker, landmarks())) << abandoned;
        // If the broken launch stayed pending, the next frame would wait for it instead of
        // launching again.
        EXPECT_FALSE(tracker->hasPendingDetection());
        // Scripted only now, because a failed or dropped launch would have taken the answer as
        // well.
        detector_->results = {faces(1)};
        track(*tracker, landmarks());
        EXPECT_EQ(detector_->launches.size(), 2u);
        EXPECT_EQ(tracker->getTrackedFacesCount(), 1u);
    }
}

TEST_F(TrackerImplTest, DetectorNotReadyOrNotLoadedLeavesTheFrameAlone) {
    for (const bool ready : {false, true}) {
        detector_->ready = ready;
        // The opposite of ready, so each round has exactly one of the two conditions missing and
        // shows that either is enough to stop detection.
        detector_->loaded = !ready;
        auto tracker = makeTracker();
        // Set beforehand because a frame that runs through clears it. That it is still set
        // afterwards shows that the frame left the data untouched.
        data_.faceWasJustInitialised = true;
        track(*tracker, landmarks());
        EXPECT_TRUE(detector_->launches.empty());
        EXPECT_TRUE(data_.faceWasJustInitialised);
        EXPECT_EQ(tracker->getTrackedFacesCount(), 0u);
    }
}

TEST_F(TrackerImplTest, AfterTenPipelineFailuresFramesOnlyDetect) {
    auto tracker = makeTracker();
    // With a compiled pipeline in place, the failure count set below is the only thing that can
    // keep it from running.
    track(*tracker, landmarks());  // compiles; no face yet
    detector_->launches.clear();
    // Written straight through the returned reference, one above the limit, instead of making the
    // pipeline fail that often.
    tracker->pipelineLoader().failureCount() = TrackerLimits::MAX_PIPELINE_FAILURES + 1;
    detector_->results = {faces(1)};
    {
        // Falling back to detection is the tracker's rule, not an error.
        BV::Testing::LogCapture errors(1);
        track(*tracker, landmarks());
        // The message is built only when the check fails, and then there is a first line to show.
        EXPECT_TRUE(errors.lines().empty()) << errors.lines().front();
    }
    // Detected, but no pipeline opened a session.
    EXPECT_EQ(detector_->launches.size(), 1u);
    EXPECT_EQ(data_.detectedFaceRects.size(), 1u);
    EXPECT_EQ(tracker->getTrackedFacesCount(), 0u);
}

// The first answer has no face and counts as missed, the second is followed. Both the face and the
// count are then checked right after the camera change, before another frame is tracked.
TEST_F(TrackerImplTest, AnotherCameraLosesTheFacesAndTheMissedCount) {
    auto tracker = makeTracker();
    detector_->results = {faces(0), faces(1)};
    track(*tracker, landmarks());
    EXPECT_EQ(tracker->missedDetections(), 1);
    track(*tracker, landmarks());
    ASSERT_EQ(tracker->getTrackedFacesCount(), 1u);
    EXPECT_FALSE(tracker->asyncDetection());

    CameraInfo back;
    back.setType(CameraType::Back);
    // The faces are dropped in this very call; the tracker does not wait for the next image.
    tracker->updateCameraInfo(back);
    EXPECT_EQ(tracker->getTrackedFacesCount(), 0u);
    EXPECT_EQ(tracker->missedDetections(), 0);
    // Mode 2 detects asynchronously on the back camera.
    track(*tracker, landmarks(1, 2));
    EXPECT_TRUE(tracker->asyncDetection());
}

// Only the text "true" switches it on; "yes" behaves as if nothing were set. Precise photos get
// 500 ms, all others 8 ms, both given here in nanoseconds.
TEST(TrackerImplExperiments, PhotosRunPreciselyOnlyWhenTheExperimentSaysSo) {
    // Declared first so that the resources are installed before the tracker is made and removed
    // only after it is gone.
    PipelineResources resources;
    struct Case {
        const char* enabled;  // null: the experiment is not set
        std::int64_t limitNs;
        bool precise;
    };
    const Case cases[] = {{"true", 500'000'000, true}, {nullptr, 8'000'000, false}, {"yes", 8'000'000, false}};
    for (const auto& c : cases) {
        Testing::TextExperiments experiments;
        if (c.enabled)
            experiments.values[{TrackerExperiments::PRECISE_ON_PHOTO, "enabled"}] = c.enabled;
        // Experiment values are text, so "750" has to be read as a number. Without a provider the
        // timeout is 2000, as the end of the test shows.
        experiments.values[{"VISTREL_NN_FACE_DETECTION", "classifier_timeout_ms"}] = "750";
        // The experiments live on the stack, so the pointer must not delete them. They are
        // declared before the tracker and so outlive it.
        std::shared_ptr<Experiment::ExperimentProvider> provider(&experiments, [](auto*) {});
        TrackerImpl tracker(std::make_shared<QualityProvider>(provider), nullptr, false,
                            {nullptr, std::make_shared<ScriptedFaceDetector>()});
        EXPECT_EQ(tracker.classifierTimeoutMs(), 750);
        Parameters photo = landmarks();
        photo.trackerOptions.trackingMode = 2;
        // Together with tracking mode 2, this recording state is what makes the request count as a
        // photo here.
        photo.trackerOptions.recordingState = 3;
        FaceTrackingData data;
        const ImageObjC image(64, 48, ::BV::ColorSpace::Grayscale, true);
        tracker.track(&image, nullptr, data, photo, {0, 0, 1, 1});
        // The frame the pipeline ran over is now the previous one.
        const Frame ran = tracker.frame().getPrevFrame();
        EXPECT_EQ(TrackingStage::getTimeLimit(ran), c.limitNs) << (c.enabled ? c.enabled : "unset");
        EXPECT_EQ(TrackingStage::getPreciseMode(ran), c.precise) << (c.enabled ? c.enabled : "unset");
    }
    TrackerImpl defaults(std::make_shared<QualityProvider>(nullptr), nullptr, false,
                         {nullptr, std::make_shared<ScriptedFaceDetector>()});
    EXPECT_EQ(defaults.classifierTimeoutMs(), 2000);
}

// Counts what is asked of the host; nothing is available.
class AskedAssets : public RemoteAssetsDelegate {
public:
    // Notes the request and answers within the same call with an empty response, so the caller is
    // never left waiting and the count is complete once the call returns.
    void downloadAsset(const AssetDescriptor& descriptor, DownloadCallback completion) override {
        asked.push_back(descriptor.id);
        completion(DownloadResponse{});
    }
    std::string uploadAsset(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, bool, AssetType, Common::Callable<void(UploadResponse&&)>) override {
        return {};
    }
    long count(const std::string& id) const { return std::count(asked.begin(), asked.end(), id); }
    std::vector<std::string> asked;
};

// The experiment switches the classifier on, so its model is wanted in principle. Handing over the
// manager must still ask for nothing; only the prefetch does, and it asks once.
TEST(TrackerImplResources, AResourceManagerIsHandedOnWithoutAskingForTheNeuralModels) {
    PipelineResources resources;
    Testing::TextExperiments experiments;
    experiments.values[{"VISTREL_NN_FACE_DETECTION", "enable_classifier"}] = "true";
    std::shared_ptr<Experiment::ExperimentProvider> provider(&experiments, [](auto*) {});
    TrackerImpl tracker(std::make_shared<QualityProvider>(provider), nullptr, false,
                        {nullptr, std::make_shared<ScriptedFaceDetector>()});
    const auto assets = std::make_shared<AskedAssets>();
    const auto manager = std::make_shared<DeviceDependentResourceManager>();
    // The delegate goes in before the manager is handed on, otherwise a request made by the
    // handover would not be counted.
    manager->setRemoteAssetsDelegate(assets);
    tracker.setDeviceDependentResourceManager(manager);
    const std::string classifier = "VISTREL_NN_FACE_DETECTOR_CLASSIFIER_MODEL";
    // Has to stand before the prefetch, which raises the same count to 1.
    EXPECT_EQ(assets->count(classifier), 0);
    // Fetching them ahead is the static prefetch's, made before any tracker exists.
    TrackerImpl::prefetchAssets(manager, provider);
    EXPECT_EQ(assets->count(classifier), 1);
}

}  // namespace
}  // namespace BV::Tracking::Face
