// The world-tracking tracker and its platform implementations, with a scripted
// platform delegate.

#include "Src/Common/ExceptionBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/SLAM/MatrixInverse.h"
#include "Src/Tracking/SLAM/NativeCameraTracker.h"
#include "Src/Tracking/SLAM/NativeSurfaceTracker.h"
#include "Src/Tracking/SLAM/SLAMTracker.h"
#include "Src/Tracking/SLAM/SurfaceTracker.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/internal/DelegateWrappers.h"
#include "orv/SurfaceTracker/tests/SurfaceFixtures.h"
#include "testing/engine/LogCapture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

using BV::ColorSpace;
using BV::ImageObjC;
using BV::TrackingData;
using BV::TrackingParameters;
using TrackingMode = BV::SLAMTracker::TrackingMode;

// The tracker is one class of the engine's namespace that carries its own section
// of the tracking parameters and the enumerations its tracking data holds.
static_assert(std::is_base_of_v<BV::Tracking::BaseTracker, BV::SLAMTracker>);
// Exact type matches, checked at compile time: a separate struct or enumeration with the same
// contents would not pass.
static_assert(std::is_same_v<decltype(TrackingParameters::slamParameters), BV::SLAMTracker::Parameters>);
static_assert(std::is_same_v<decltype(BV::SLAMTrackingData::trackingMode), BV::SLAMTracker::TrackingMode>);
static_assert(std::is_same_v<decltype(BV::SLAMTrackingData::nativeTrackState), BV::SLAMTracker::NativeARTrackingState>);

// A platform whose world tracking follows a script: it records every call and,
// when told to, takes over and writes `pose` into the frame.
class ScriptedPlatform final : public BV::PlatformTrackingDelegate {
public:
    bool startSession(void*, void*, void*, std::uint8_t, std::uint32_t) override { return false; }
    bool updateSession(std::uint32_t, void*) override { return false; }
    bool pauseSession() override { return false; }
    bool isTrackingSupported(std::uint32_t) override { return true; }
    bool fillTrackingData(void*) override { return false; }
    bool fillCameraData(void*) override { return false; }
    void frameTracked() override {}
    bool isWorldTrackingSupported() override { return true; }
    bool resetSession(std::uint32_t) override { return false; }
    std::uint32_t addAnchor(void*, std::uint32_t) override { return 0; }
    void removeAnchor(std::uint32_t) override {}
    WorldTrackingCapabilities getWorldTrackingCapabilities() override { return {}; }
    RaycastResult raycast(const RaycastParams&) override { return std::nullopt; }

    void startTracking(std::uint32_t requirement, const TrackingParameters& parameters) override {
        starts.push_back(requirement);
        // Stored by value, so a test can still inspect the section after the caller has changed or
        // dropped its parameters.
        startedSlam = parameters.slamParameters;
    }
    void endTracking(std::uint32_t requirement) override { ends.push_back(requirement); }
    bool provideTrackingData(TrackingData* data, const ImageObjC* image, const TrackingParameters&, bool fromOwnTracker,
                             std::uint32_t requirement) override {
        // Recorded before the outcome is decided, so refused calls count too.
        provided.push_back({fromOwnTracker, requirement});
        // The image may be null: the trackers ask the platform for data on frames without a
        // picture as well.
        if (image) {
            seenColorSpace = image->colorSpace;
            // Kept only to compare addresses. A converted image need not outlive this call, which
            // is why the bytes are copied below.
            seenImage = image;
            // Copies the first `width` bytes of the first row. That is one byte per pixel for
            // luminance images, but not a full row for interleaved colour.
            seenPixels.assign(image->data, image->data + image->width);
        }
        // When the script says no, the frame's SLAM section stays as the caller had it, so a test
        // can tell a platform pose from the tracker's own.
        if (tracks) {
            data->slamTrackingData.modelViewMatrix = pose;
            data->slamTrackingData.isDataAvailable = true;
        }
        return tracks;
    }
    bool resetWorldTracking() override {
        ++resets;
        return true;
    }
    bool restartWorldTrackingAt(float, float) override { return acceptsRestart; }
    bool tryHandover(const glm::mat4&) override { return acceptsHandover; }

    // One entry per provideTrackingData call: whether the caller runs a tracker of its own beside
    // the platform, and for which requirement it asks.
    struct Provided {
        bool fromOwnTracker;
        std::uint32_t requirement;
    };
    std::vector<std::uint32_t> starts, ends;
    std::vector<Provided> provided;
    BV::SLAMTracker::Parameters startedSlam;
    ColorSpace seenColorSpace = ColorSpace::RGB;
    const ImageObjC* seenImage = nullptr;
    std::vector<std::uint8_t> seenPixels;
    // By default the platform refuses everything; a test switches on just the answers it needs,
    // and may change them between frames.
    bool tracks = false;
    bool acceptsHandover = false;
    bool acceptsRestart = false;
    int resets = 0;
    glm::mat4 pose{1.0f};
};

// The requirement the SLAM tracker is registered under in the factory, and the value the platform
// receives on start, provide and end.
constexpr std::uint32_t SLAM_BIT = 0x200;

// A back-camera frame with the device looking straight down.
std::unique_ptr<TrackingData> backCameraFrame(int width, int height) {
    auto data = std::make_unique<TrackingData>();
    data->cameraInfo = BV::CameraInfo(BV::CameraType::Back, 1000.0f, {width, height}, BV::RectTransform{});
    // Marks the attitude as usable. The rotation matrix keeps its default unless a test sets
    // another one.
    data->deviceMotionTrackingData.isDataAvailable = true;
    return data;
}

struct GreyFrame {
    explicit GreyFrame(int width = 640, int height = 360)
        : pixels(SurfaceFixtures::valueNoise(width, height, 10, 3)),
          image(pixels.data, width, height, static_cast<std::uint64_t>(pixels.step), ColorSpace::Grayscale,
                BV::ImageBase::doNothingDeallocator) {}
    // Must stay declared before `image`: members are initialised in declaration order, and `image`
    // takes its data pointer and stride from this matrix. The matrix owns the memory, hence the
    // deallocator that does nothing.
    cv::Mat pixels;
    ImageObjC image;
};

TEST(SLAMTrackerImages, ColourFramesReachTheImplementationAsLuminance) {
    // One pixel pair: (200, 50, 10) then (10, 50, 200) in memory order.
    std::array<std::uint8_t, 8> bytes = {200, 50, 10, 255, 10, 50, 200, 255};
    struct Case {
        // Luminance is 0.299 R + 0.587 G + 0.114 B. Read as RGB, (200, 50, 10) gives 59.8 + 29.35
        // + 1.14 ≈ 90 and (10, 50, 200) gives about 55. BGRA reads the same bytes with red and
        // blue exchanged, so the two results trade places. The formats that are not converted show
        // the raw first two bytes, 200 and 50.
        ColorSpace space;
        std::uint8_t first, second;  // OpenCV's luminance of the two pixels
        bool converted;
    };
    const Case cases[] = {
        {ColorSpace::RGBA, 90, 55, true},        {ColorSpace::RGBY, 90, 55, true},    {ColorSpace::BGRA, 55, 90, true},
        {ColorSpace::Grayscale, 200, 50, false}, {ColorSpace::YCbCr, 200, 50, false},
    };
    for (const Case& c : cases) {
        // A new platform and tracker for each case, so `provided` holds this frame's call alone.
        auto platform = std::make_shared<ScriptedPlatform>();
        TrackingParameters parameters;
        // Type 2 hands the image on to the platform, which is how the test gets to see what the
        // implementation received.
        parameters.slamParameters.trackerType = 2;
        BV::SLAMTracker tracker(parameters);
        tracker.setPlatformTrackingDelegate(platform);
        ImageObjC image(bytes.data(), 2, 1, 8, c.space, BV::ImageBase::doNothingDeallocator);
        TrackingData data;
        tracker.track(&image, nullptr, &data, parameters);
        ASSERT_EQ(platform->provided.size(), 1u);
        EXPECT_EQ(platform->seenColorSpace, c.converted ? ColorSpace::Grayscale : c.space);
        // An unconverted frame has to arrive as the very same object, without a copy; a converted
        // one is necessarily a different image.
        EXPECT_EQ(platform->seenImage == &image, !c.converted);
        EXPECT_EQ(platform->seenPixels[0], c.first) << static_cast<int>(c.space);
        EXPECT_EQ(platform->seenPixels[1], c.second) << static_cast<int>(c.space);
    }
}

TEST(SLAMTrackerFailures, UnsupportedColourAndTrackerTypesAreRefused) {
    TrackingParameters parameters;
    BV::SLAMTracker tracker(parameters);
    std::array<std::uint8_t, 3> rgb = {1, 2, 3};
    // The image stays RGB in every case. Cases with a bad type still report the type, which shows
    // that the type is checked before the colour space.
    ImageObjC image(rgb.data(), 1, 1, 3, ColorSpace::RGB, BV::ImageBase::doNothingDeallocator);
    TrackingData data;
    struct Case {
        // Type 0 is accepted, so it gets as far as the colour check. Type 5 is unknown in any
        // mode, while 1 and 2, the platform-backed types, are refused only in post-capture.
        std::uint32_t type;
        bool postCapture;
        const char* message;
    };
    const Case cases[] = {
        {0, false, "Colorspace not supported for SLAM tracking."},
        {5, false, "Unexpected tracker type 5"},
        {1, true, "SLAMTracker: Unexpected tracker type 1 in postcapture"},
        {2, true, "SLAMTracker: Unexpected tracker type 2 in postcapture"},
    };
    for (const Case& c : cases) {
        parameters.slamParameters.trackerType = c.type;
        parameters.slamParameters.postCapture = c.postCapture;
        const BV::SLAMBase* before = tracker.instance();
        try {
            tracker.track(&image, nullptr, &data, parameters);
            // Records a failure without leaving the loop, so the remaining cases still run. An
            // exception of another type is not caught here and fails the test.
            ADD_FAILURE() << c.message << ": nothing thrown";
        } catch (const BV::Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Type 0 is left out because that call may itself create the implementation, which would
        // change the pointer.
        if (c.type != 0) {
            EXPECT_EQ(tracker.instance(), before) << c.message;  // the running implementation stays
        }
    }
}

// The type asked for is kept even when it is unknown: a restart before any
// implementation was made creates one of that type, and is refused the same way.
TEST(SLAMTrackerFailures, AnUnknownTypeIsKeptForTheNextRestart) {
    TrackingParameters parameters;
    BV::SLAMTracker tracker(parameters);
    TrackingData data;
    parameters.slamParameters.trackerType = 5;
    // The image is null, so the refusal comes from the type alone. The constructor made no
    // implementation, and the failed call must not leave one behind.
    EXPECT_THROW(tracker.track(nullptr, nullptr, &data, parameters), BV::Exception);
    ASSERT_EQ(tracker.instance(), nullptr);
    try {
        // A restart carries no tracker type, so the 5 in the message can only come from what the
        // tracker remembered of the previous call.
        tracker.restartTracking({});
        ADD_FAILURE() << "nothing thrown";
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Unexpected tracker type 5");
    }
    EXPECT_EQ(tracker.instance(), nullptr);
}

TEST(SLAMTrackerSetup, TrackerTypePicksTheImplementation) {
    TrackingParameters parameters;
    BV::SLAMTracker tracker(parameters);
    TrackingData data;
    // Asks for a type with one frame and reports which implementation is then running: 2 for the
    // platform's camera tracker, 1 for the platform's surface tracker, 0 for any other, −1 for
    // none. The frame has no image, so the choice can't depend on one.
    const auto typeOf = [&](std::uint32_t type) {
        parameters.slamParameters.trackerType = type;
        tracker.track(nullptr, nullptr, &data, parameters);
        if (dynamic_cast<const BV::NativeCameraTracker*>(tracker.instance()))
            return 2;
        if (dynamic_cast<const BV::NativeSurfaceTracker*>(tracker.instance()))
            return 1;
        return tracker.instance() ? 0 : -1;
    };
    EXPECT_EQ(typeOf(0), 0);
    const BV::SLAMBase* local = tracker.instance();
    EXPECT_EQ(typeOf(0), 0);
    EXPECT_EQ(tracker.instance(), local);  // kept while the type stays
    // Changes of type on a running tracker replace the implementation, in the last step back to
    // the local one.
    EXPECT_EQ(typeOf(2), 2);
    EXPECT_EQ(typeOf(1), 1);
    EXPECT_EQ(typeOf(0), 0);
    EXPECT_TRUE(BV::Tracking::Factory().knowsTrackerForRequirement(SLAM_BIT));
    EXPECT_EQ(tracker.getDependencies(), 0x100u);
    EXPECT_EQ(tracker.getOptionalDependencies(), 0x20u);
}

TEST(SLAMTrackerSetup, RestartsReachTheImplementationEvenWithoutAnImageButNotInPostCapture) {
    TrackingParameters parameters;
    parameters.slamParameters.trackerType = 2;
    parameters.slamParameters.restartRequested = true;
    BV::SLAMTracker tracker(parameters);
    TrackingData data;
    tracker.track(nullptr, nullptr, &data, parameters);  // a restart: identifier −1 → 0
    // The request is a flag in the parameters, not an event: left set, the next frame would
    // restart again and the identifier would reach 1.
    parameters.slamParameters.restartRequested = false;
    GreyFrame frame;
    tracker.track(&frame.image, nullptr, &data, parameters);
    EXPECT_EQ(data.slamTrackingData.model.getId(), 0);
    EXPECT_EQ(data.slamTrackingData.trackingMode, TrackingMode::SixDof);

    // Second half: post-capture refuses a restart request by logging it instead of throwing. The
    // tracker type stays at its default, since types 1 and 2 would throw in this mode.
    BV::Testing::LogCapture log;
    TrackingParameters replay;
    replay.slamParameters.postCapture = true;
    replay.slamParameters.restartRequested = true;
    BV::SLAMTracker postCapture(replay);
    postCapture.track(nullptr, nullptr, &data, replay);
    EXPECT_EQ(log.count("SLAMTracker: reset tracking externally not valid in postcapture, ignoring request \n"), 1u);
}

TEST(NativeCameraTracker, KeepsTheModelIdAndDrivesThePlatform) {
    TrackingData data;
    data.slamTrackingData.isDataAvailable = true;
    {
        BV::NativeCameraTracker alone;
        alone.setTrackingParameters({});
        std::vector<std::int32_t> ids;
        // The identifier is read before each restart: −1 untouched, 0 after the first restart, 1
        // after the second. The third restart is not observed.
        for (int restarts = 0; restarts < 3; ++restarts) {
            alone.trackSLAM(nullptr, &data);
            ids.push_back(data.slamTrackingData.model.getId());
            alone.restartTracking({});
        }
        EXPECT_EQ(ids, (std::vector<std::int32_t>{-1, 0, 1}));
        EXPECT_EQ(data.slamTrackingData.trackingMode, TrackingMode::SixDof);
        EXPECT_TRUE(data.slamTrackingData.isDataAvailable);  // left as the frame had it
    }
    auto platform = std::make_shared<ScriptedPlatform>();
    {
        // The inner scope destroys the tracker, which is what makes it end its platform session;
        // `ends` is therefore checked after the brace, on the platform that outlives it.
        BV::NativeCameraTracker tracker;
        tracker.setPlatformTrackingDelegate(platform);
        BV::SLAMTracker::Parameters parameters;
        parameters.wallMode = true;
        tracker.setTrackingParameters(parameters);
        // Setting the parameters again must not start a second session: `starts` has to hold
        // exactly one entry.
        tracker.setTrackingParameters(parameters);
        tracker.trackSLAM(nullptr, &data);
        EXPECT_EQ(platform->starts, (std::vector<std::uint32_t>{SLAM_BIT}));
        EXPECT_TRUE(platform->startedSlam.wallMode);
        ASSERT_EQ(platform->provided.size(), 1u);
        // This tracker has no tracking of its own to fall back on, unlike NativeSurfaceTracker,
        // which passes true here.
        EXPECT_FALSE(platform->provided[0].fromOwnTracker);
        EXPECT_EQ(platform->provided[0].requirement, SLAM_BIT);
    }
    EXPECT_EQ(platform->ends, (std::vector<std::uint32_t>{SLAM_BIT}));
}

// What the scene host and the world-tracking consumers wrote into the frame's SLAM section
// reaches the platform as it is, mesh requests of any consumer included.
TEST(NativeCameraTracker, ThePlatformStartsWithTheFramesSlamSection) {
    auto platform = std::make_shared<ScriptedPlatform>();
    TrackingParameters parameters;
    // A reference, so the edits below land in the parameters that are passed to the tracker on
    // each frame.
    auto& slam = parameters.slamParameters;
    slam.trackerType = 2;
    slam.originOffset = {4.0f, 5.0f, 6.0f};
    slam.targetPoints = {{1.0f, 0.0f, -3.0f}};
    slam.wallMode = true;
    slam.horizontalPlanes = false;
    slam.verticalPlanes = true;
    slam.worldMeshes = true;
    slam.meshClassification = true;
    BV::SLAMTracker tracker(parameters);
    tracker.setPlatformTrackingDelegate(platform);
    TrackingData data;
    // The implementation gets the delegate after the parameters: the platform starts on the second frame.
    tracker.track(nullptr, nullptr, &data, parameters);
    tracker.track(nullptr, nullptr, &data, parameters);
    // Two frames with the same parameters still give a single start.
    ASSERT_EQ(platform->starts, (std::vector<std::uint32_t>{SLAM_BIT}));
    const auto& started = platform->startedSlam;
    EXPECT_EQ(started.trackerType, 2);
    EXPECT_EQ(started.originOffset, glm::vec3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(started.targetPoints, slam.targetPoints);
    EXPECT_TRUE(started.wallMode);
    // Gathered into one vector so that a single comparison covers the five switches in this order.
    // pointCloud was never set and must arrive as its default, false.
    const std::vector<bool> world{started.pointCloud, started.horizontalPlanes, started.verticalPlanes,
                                  started.worldMeshes, started.meshClassification};
    EXPECT_EQ(world, (std::vector<bool>{false, false, true, true, true}));
}

TEST(NativeCameraTracker, ReachesThePlatformThroughTheManagersWrapper) {
    auto platform = std::make_shared<ScriptedPlatform>();
    platform->tracks = true;
    platform->pose = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -2));
    {
        // The tracker sees just the wrapper, so whatever the scripted platform records has passed
        // through it, in both directions: calls go in, and the pose and the result of the reset
        // come back.
        auto wrapper = std::make_shared<BV::PlatformTrackingDelegateWrapper>(platform);
        BV::NativeCameraTracker tracker;
        tracker.setPlatformTrackingDelegate(wrapper);
        tracker.setTrackingParameters({});
        TrackingData data;
        tracker.trackSLAM(nullptr, &data);
        EXPECT_EQ(platform->starts, (std::vector<std::uint32_t>{SLAM_BIT}));
        EXPECT_EQ(platform->provided.size(), 1u);
        // Compared exactly: the platform's pose reaches the frame without any further transform.
        EXPECT_EQ(data.slamTrackingData.modelViewMatrix, platform->pose);
        EXPECT_TRUE(wrapper->resetWorldTracking());
        EXPECT_EQ(platform->resets, 1);
    }
    EXPECT_EQ(platform->ends, (std::vector<std::uint32_t>{SLAM_BIT}));
}

TEST(NativeSurfaceTracker, WithoutAPlatformReportsTheOwnTrackersPose) {
    BV::NativeSurfaceTracker native;
    BV::SurfaceTracker own;
    native.setTrackingParameters({});
    own.setTrackingParameters({});
    GreyFrame frame;
    for (int f = 0; f < 3; ++f) {
        const glm::mat3 attitude(glm::rotate(glm::mat4(1.0f), 0.05f * f, glm::vec3(0, 0, 1)));
        // Each tracker gets a frame of its own. With a shared one the second tracker would
        // overwrite the first one's pose and the comparison would prove nothing.
        auto a = backCameraFrame(640, 360);
        auto b = backCameraFrame(640, 360);
        // Both frames get the same attitude, turning by 0.05 rad per frame: 0, 0.05, then 0.1.
        a->deviceMotionTrackingData.rotationMatrix = b->deviceMotionTrackingData.rotationMatrix = attitude;
        native.trackSLAM(&frame.image, a.get());
        own.trackSLAM(&frame.image, b.get());
        EXPECT_TRUE(a->slamTrackingData.isDataAvailable);
        EXPECT_EQ(a->slamTrackingData.modelViewMatrix, b->slamTrackingData.modelViewMatrix) << f;
        EXPECT_EQ(a->slamTrackingData.trackingMode, b->slamTrackingData.trackingMode) << f;
    }
    // The reported pose is nativeFromLocal · own pose. With no platform the factor stays the
    // identity, so the poses above match to the last bit.
    EXPECT_EQ(native.nativeFromLocal(), glm::mat4(1.0f));
    EXPECT_FALSE(native.isHandedOver());
}

TEST(NativeSurfaceTracker, HandsOverKeepsTheWorldContinuousAndFallsBack) {
    auto platform = std::make_shared<ScriptedPlatform>();
    BV::NativeSurfaceTracker tracker;
    tracker.setPlatformTrackingDelegate(platform);
    tracker.setTrackingParameters({});
    GreyFrame frame;
    // Accepting the handover and delivering poses are separate steps: after this frame the tracker
    // counts as handed over, yet it still reports its own pose.
    platform->acceptsHandover = true;
    auto first = backCameraFrame(640, 360);
    tracker.trackSLAM(&frame.image, first.get());
    ASSERT_TRUE(tracker.isHandedOver());
    // Image and attitude are the same in all three frames, so the own pose L stays put and this
    // one value can stand for the later frames too.
    const glm::mat4 local = first->slamTrackingData.modelViewMatrix;  // the own pose, nativeFromLocal = I

    // The platform tracks: its pose P reaches the frame and nativeFromLocal becomes P · L⁻¹.
    platform->tracks = true;
    platform->pose = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -0.25f, -3.0f));
    auto second = backCameraFrame(640, 360);
    tracker.trackSLAM(&frame.image, second.get());
    EXPECT_EQ(second->slamTrackingData.modelViewMatrix, platform->pose);
    // One call after two frames: the platform is not asked for data on the frame that hands over,
    // only from the next one on.
    ASSERT_EQ(platform->provided.size(), 1u);
    EXPECT_TRUE(platform->provided[0].fromOwnTracker);
    // Chosen so that nativeFromLocal · L = P: own poses carried by this matrix continue in the
    // platform's world, without a jump at the switch.
    const glm::mat4 expected = platform->pose * BV::SLAM::invertMatrix(local);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(tracker.nativeFromLocal()[c][r], expected[c][r], 1e-5f);

    // The platform fails: the own pose, carried by nativeFromLocal, and the platform is reset.
    platform->tracks = false;
    auto third = backCameraFrame(640, 360);
    tracker.trackSLAM(&frame.image, third.get());
    // The fallback happens within the failing frame. The platform would still accept a handover,
    // but none is made again on that frame.
    EXPECT_FALSE(tracker.isHandedOver());
    EXPECT_EQ(platform->resets, 1);
    // As L has not moved, this product is P again, up to rounding: the lens sees the world stay
    // where the platform last had it.
    const glm::mat4 carried = tracker.nativeFromLocal() * local;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(third->slamTrackingData.modelViewMatrix[c][r], carried[c][r], 1e-4f);
}

TEST(NativeSurfaceTracker, ARestartRaisesTheModelIdOnce) {
    BV::NativeSurfaceTracker tracker;
    tracker.setTrackingParameters({});
    GreyFrame frame;
    // Requested before any frame, so the restart has to wait for the first trackSLAM to take
    // effect.
    tracker.restartTracking({});
    std::vector<std::int32_t> ids;
    for (int f = 0; f < 4; ++f) {
        auto data = backCameraFrame(640, 360);
        // Every frame arrives with identifier 7. The pending restart turns the first into 7 + 1 =
        // 8 and is then used up, so later frames keep their 7. NativeCameraTracker instead counts
        // restarts itself, from −1.
        data->slamTrackingData.model.setId(7);
        tracker.trackSLAM(&frame.image, data.get());
        ids.push_back(data->slamTrackingData.model.getId());
    }
    EXPECT_EQ(ids, (std::vector<std::int32_t>{8, 7, 7, 7}));
}

}  // namespace
