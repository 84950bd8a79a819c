#include "Src/Common/AnalyticsDelegate.h"
#include "Src/Common/AnalyticsManager.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/TrackingManager.h"
#include "Src/Tracking/tests/TestTrackers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace BV {
namespace {

namespace Bit = TrackingRequirement;
using Tracking::Testing::TestTracker;
using Tracking::Testing::TestTrackerConfig;

// Remembers the region of the frame it was given.
class RegionTracker : public Tracking::BaseTracker {
public:
    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData*,
               const TrackingParameters&) override {
        // The left edge is recovered from the pointer: bytes past the frame's start, divided by 4
        // bytes per RGBA pixel. A view starting 128 bytes in gives x = 32. The top is fixed at 0,
        // so this only describes regions that begin in the first row. A null image gives -1 in all
        // four fields, which no real region has.
        seen = image ? Rect<int>{static_cast<int>(image->data - frameStart) / 4, 0, image->width, image->height}
                     : Rect<int>{-1, -1, -1, -1};
    }
    // Borrowed, and valid only during trackFrame, whose local image owns the pixels. It must point
    // into the same buffer as the tracked image, or the subtraction means nothing.
    const unsigned char* frameStart = nullptr;
    Rect<int> seen;
};

class TrackingManagerTest : public ::testing::Test {
protected:
    TrackingManagerTest() {
        // Hands out the fixture's own tracker instead of a new one, so a test can read what it saw
        // after the manager has run it.
        manager.getFactory().addCreator(Bit::LIGHT, [this](const TrackingParameters&) { return region; });
        manager.getFactory().addCreator(Bit::SLAM, [](const TrackingParameters&) {
            return std::make_shared<TestTracker>(TestTrackerConfig{.bit = Bit::SLAM}, nullptr);
        });
    }
    Rect<int> trackFrame(int width, int height, std::int32_t stereoMode = -1) {
        ImageObjC frame(width, height, ColorSpace::RGBA, true);
        // Must be set before track, because the tracker measures its offset from it during that
        // call.
        region->frameStart = frame.data;
        auto config = std::make_shared<ImageProcessingConfig>();
        config->stereoMode = stereoMode;
        manager.track(&frame, nullptr, std::make_shared<TrackingData>(), {1.0, true}, config);
        return region->seen;
    }

    // Declared before the manager, so it is built first and outlives it; the creator registered
    // above reads this member through the captured fixture.
    std::shared_ptr<RegionTracker> region = std::make_shared<RegionTracker>();
    TrackingManager manager;
};

TEST_F(TrackingManagerTest, TrackersSeeTheCroppedRegionCutToTheImageAndTheFirstStereoHalf) {
    manager.setUseTrackers(Bit::LIGHT, {});
    EXPECT_EQ(trackFrame(64, 48), (Rect<int>{0, 0, 64, 48}));
    EXPECT_EQ(trackFrame(32, 64, 1), (Rect<int>{0, 0, 32, 32}));  // stacked halves: the first
    EXPECT_EQ(trackFrame(32, 64), (Rect<int>{0, 0, 32, 64}));

    TrackingParameters cropped;
    // On a 64 pixel wide frame the crop starts at 0.5 * 64 = 32 and would end at 96. Cutting it at
    // 64 leaves a width of 32.
    cropped.cropRect = {0.5f, 0, 1, 1};  // reaches past the frame
    manager.setTrackingParameters(std::move(cropped));
    EXPECT_EQ(trackFrame(64, 48), (Rect<int>{32, 0, 32, 48}));
}

TEST_F(TrackingManagerTest, WorldTrackerIsLeftOutOfReplaysWithAnotherTrackerType) {
    TrackingParameters parameters;
    parameters.slamParameters.trackerType = 1;
    manager.setTrackingParameters(std::move(parameters));
    manager.setTrackingInPostCapture(true);
    manager.setUseTrackers(Bit::SLAM, {});
    EXPECT_FALSE(manager.getImageFrameTrackingContext().getTrackerMap().contains(Bit::SLAM));
    // Only SLAM was requested, yet the camera info tracker is in the map: leaving out the world
    // tracker does not empty it.
    EXPECT_TRUE(manager.getImageFrameTrackingContext().getTrackerMap().contains(Bit::CAMERA_INFO));
    manager.setTrackingInPostCapture(false);
    // The same request is repeated after the flag changes, so the tracker set is chosen again
    // under the new state.
    manager.setUseTrackers(Bit::SLAM, {});
    EXPECT_TRUE(manager.getImageFrameTrackingContext().getTrackerMap().contains(Bit::SLAM));
}

TEST_F(TrackingManagerTest, CameraIsReplacedOnlyWhenAComparedFieldChanges) {
    CameraInfo camera(CameraType::Front, 500.0f, {640, 480}, RectTransform{});
    manager.setCameraInfo(camera);
    CameraInfo samePose = camera;
    samePose.setPose(glm::mat4(2.0f));  // not compared
    manager.setCameraInfo(samePose);
    // The pose is still the identity, so the second camera was dropped whole rather than merged
    // in.
    EXPECT_EQ(manager.getCameraInfo().pose(), glm::mat4(1.0f));
    CameraInfo turned = samePose;
    turned.setInputTransform(RectTransform(1));
    manager.setCameraInfo(turned);
    // The changed transform brings the new pose with it, since the whole camera info is replaced.
    EXPECT_EQ(manager.getCameraInfo().pose(), glm::mat4(2.0f));

    CameraInfo unknownView = turned;
    unknownView.setFieldsOfView(std::nanf(""), 1.0f);
    manager.setCameraInfo(unknownView);
    // Only the pose differs from the camera just set, which was not enough to replace it in the
    // first step above.
    unknownView.setPose(glm::mat4(3.0f));
    manager.setCameraInfo(unknownView);  // a NaN never equals: replaced again
    EXPECT_EQ(manager.getCameraInfo().pose(), glm::mat4(3.0f));
}

TEST_F(TrackingManagerTest, OptionsMergeAndTheReplayCacheIsMadeOnlyWhileReplaying) {
    // Out of range values do not pass through: 3 and 5 both end as 2, and 4 in fourth place ends
    // as 0. The next call differs only there, and its 1 is kept.
    manager.updateTrackerOptions({3, 1, 5, 4, true});
    EXPECT_EQ(manager.getTrackerOptions(), (Tracking::TrackerOptions{2, 1, 2, 0, true}));
    manager.updateTrackerOptions({3, 1, 5, 1, true});
    EXPECT_EQ(manager.getTrackerOptions().recordingState, 1);

    TrackingData data;
    EXPECT_EQ(manager.pollTrackingDataContainers({1.0, true}, data, 0xFFFFFFFF), 0u);
    manager.setTrackingInPostCapture(true);
    EXPECT_EQ(manager.pollTrackingDataContainers({1.0, true}, data, 0xFFFFFFFF), 0u);
}

TEST_F(TrackingManagerTest, ImageParametersKeepTheLargestAreaAndTheCommonColourSpaces) {
    struct PickyTracker : TestTracker {
        using TestTracker::TestTracker;
        std::uint32_t getSupportedResolutionArea(const TrackingParameters&) const override { return 921600; }
        const Tracking::ColorSpaceSet& getSupportedColorspaces(const TrackingParameters&) const override {
            // Static because the method returns a reference, which would dangle if the set were a
            // local.
            static const Tracking::ColorSpaceSet spaces{ColorSpace::RGBA, ColorSpace::BGRA};
            return spaces;
        }
    };
    manager.getFactory().addCreator(Bit::DEPTH, [](const TrackingParameters&) {
        return std::make_shared<PickyTracker>(TestTrackerConfig{.bit = Bit::DEPTH}, nullptr);
    });
    manager.setUseTrackers(Bit::DEPTH, {});
    manager.updateImageParameters();
    EXPECT_EQ(manager.getSupportedResolutionArea(), 921600u);
    // The tracker also accepts BGRA, but the result is narrower than its own set: only spaces
    // shared with the manager's other constraints remain.
    EXPECT_EQ(*manager.getSupportedColorspaces(), (Tracking::ColorSpaceSet{ColorSpace::RGBA}));
    EXPECT_EQ(manager.getTrackingParameters().getTargetColorSpaces(), (Tracking::ColorSpaceSet{ColorSpace::RGBA}));

    manager.setUseTrackers(Bit::NATURAL_FEATURE, {});  // markers accept only Grayscale and RGBY
    manager.updateImageParameters();
    // The set is worked out afresh for the new trackers. Intersecting with the earlier {RGBA}
    // would have left nothing.
    EXPECT_EQ(*manager.getSupportedColorspaces(), (Tracking::ColorSpaceSet{ColorSpace::Grayscale, ColorSpace::RGBY}));
}

struct RecordingCamera : CameraDelegate {
    void subscribe(const CameraStreamSubscription& s) override { current = s, ++subscribes; }
    // Compares with the last subscription received. Dropping does not reset that value, it only
    // counts.
    bool isCurrentSubscription(const CameraStreamSubscription& s) override { return s == current; }
    void dropSubscription() override { ++drops; }
    void startRecordingTrackingStream(const std::string&) override {}
    void stopRecordingTrackingStream() override {}
    CameraStreamSubscription current{0, 0, 0, 0};
    int subscribes = 0;
    int drops = 0;
};

TEST_F(TrackingManagerTest, CameraStreamFollowsWhetherTrackersReadTheImage) {
    auto camera = std::make_shared<RecordingCamera>();
    manager.setCameraDelegate(camera);
    TrackingParameters stereo;
    stereo.setStereoImageRequired(true);
    manager.updateCameraStreamSubscription(Bit::FACE, stereo);
    EXPECT_EQ(camera->current, (CameraStreamSubscription{1, 2, 0, 1}));
    manager.updateCameraStreamSubscription(Bit::FACE | Bit::SLAM, TrackingParameters{});
    EXPECT_EQ(camera->current, (CameraStreamSubscription{1, 1, 0, 0}));
    manager.updateCameraStreamSubscription(Bit::FACE | Bit::SLAM, TrackingParameters{});
    EXPECT_EQ(camera->subscribes, 2);  // already current: left alone
    manager.updateCameraStreamSubscription(Bit::LOCATION, TrackingParameters{});
    EXPECT_EQ(camera->current, (CameraStreamSubscription{1, 1, 1, 0}));
    // Four updates were made and three changed the stream; the repeated one adds no drop.
    EXPECT_EQ(camera->drops, 3);
}

struct RecordingAnalytics : AnalyticsDelegate {
    void reportAnalytics(AnalyticsManager&) override {}
    void reportLensAnalytics(AnalyticsManager&, const std::string&) override {}
    void reportContentEvent(const std::string&) override {}
    void reportTrackingEvents(AnalyticsManager&) override { ++reports; }
    int reports = 0;
};

TEST_F(TrackingManagerTest, TheFirstFrameSubmitsTrackingAnalyticsAtOnce) {
    auto analytics = std::make_shared<RecordingAnalytics>();
    manager.setAnalyticsDelegate(analytics);
    manager.setAnalyticsManager(std::make_shared<AnalyticsManager>());
    // Runs with no image, texture or processing config, so track has to accept null for all three.
    manager.track(nullptr, nullptr, std::make_shared<TrackingData>(), {1.0, true}, nullptr);
    // A lower bound: the test fixes that a report happens on the first frame, not how many.
    EXPECT_GE(analytics->reports, 1);
}

}  // namespace
}  // namespace BV
