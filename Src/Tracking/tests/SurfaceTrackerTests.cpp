// The surface tracker over the real surface engine, on drawn floor frames.

#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/SLAM/MatrixInverse.h"
#include "Src/Tracking/SLAM/SurfaceTracker.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "orv/SurfaceTracker/tests/SurfaceFixtures.h"
#include "testing/engine/LogCapture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace {

using BV::SurfaceTracker;
using BV::TrackingData;
using TrackingMode = BV::SLAMTracker::TrackingMode;

constexpr float FOCAL = 1000.0f;

// A grey frame that owns its pixels.
struct GreyFrame {
    // The image borrows the pixel memory and its deallocator does nothing, so it is valid only
    // while the matrix lives. Members are initialised in declaration order and destroyed in
    // reverse, which is why `pixels` has to stay declared before `image`. The fixed default seed
    // gives each frame of one size the same picture, so the scene stands still between frames.
    GreyFrame(int width, int height, unsigned seed = 7)
        : pixels(SurfaceFixtures::valueNoise(width, height, 10, seed)),
          image(pixels.data, width, height, static_cast<std::uint64_t>(pixels.step), BV::ColorSpace::Grayscale,
                BV::ImageBase::doNothingDeallocator) {}
    cv::Mat pixels;
    BV::ImageObjC image;
};

// The attitude turned about the device's x axis until element 8 is `tilt`.
glm::mat3 tilted(float tilt) {
    // Turning by a about x puts cos(a) on the diagonal of the y and z columns, and element 8 is
    // the last of these in column-major order. The argument must lie in [-1, 1]: 1 gives the
    // identity, which looks straight down, 0 turns by 90 degrees and -0.5 by 120.
    const float a = std::acos(tilt);
    return glm::mat3(glm::rotate(glm::mat4(1.0f), a, glm::vec3(1, 0, 0)));
}

using Frame = std::unique_ptr<TrackingData>;

// An empty attitude stands for a frame without device motion: the availability flag is cleared and
// the rotation is left as constructed. The focal length is the same for each frame size, so pixel
// distances worked out in the tests depend on it and not on the width.
Frame frameData(int width, int height, std::optional<glm::mat3> attitude = glm::mat3(1.0f),
                BV::CameraType type = BV::CameraType::Back) {
    auto data = std::make_unique<TrackingData>();
    data->cameraInfo = BV::CameraInfo(type, FOCAL, {width, height}, BV::RectTransform{});
    data->deviceMotionTrackingData.isDataAvailable = attitude.has_value();
    if (attitude)
        data->deviceMotionTrackingData.rotationMatrix = *attitude;
    return data;
}

// The model view matrix takes world points into the camera's space, so the translation column of
// its inverse is the camera's position in the world.
glm::vec3 cameraPosition(const glm::mat4& modelView) { return glm::vec3(BV::SLAM::invertMatrix(modelView)[3]); }

// Records the pixel counts of the debug data it is handed.
struct CountingDebugDelegate : BV::DebugDelegate {
    // Has to answer true, as this is how the delegate asks for the data whose sizes it counts.
    bool isDebugDataRequested() override { return true; }
    void onDebugData(const std::uint8_t*, std::size_t bytes) override { counts.push_back(bytes); }
    std::vector<std::size_t> counts;
};

TEST(SurfaceTrackerGate, OnlyBackCameraFramesWithMotionAndAnImageAreTracked) {
    struct Case {
        const char* name;
        BV::CameraType type;
        bool motion;
        bool image;
        bool available;
        const char* message;
    };
    const Case cases[] = {
        {"front camera", BV::CameraType::Front, true, true, false, nullptr},
        {"no motion", BV::CameraType::Back, false, true, false,
         "[WARNING!] SurfaceTracker needs device motion tracking data\n"},
        {"no image", BV::CameraType::Back, true, false, false, "[ERROR!] SurfaceTracker received null frame\n"},
        {"back camera", BV::CameraType::Back, true, true, true, nullptr},
    };
    GreyFrame frame(640, 360);
    for (const Case& c : cases) {
        // A new tracker for each case keeps the state of one frame from reaching the next case.
        SurfaceTracker tracker;
        BV::Testing::LogCapture log;
        const Frame data = frameData(640, 360, c.motion ? std::optional(glm::mat3(1.0f)) : std::nullopt, c.type);
        // Set beforehand so that a refused frame passes only if the tracker clears the flag
        // itself. Without this line the three refused cases could pass on a flag that nobody had
        // touched.
        data->slamTrackingData.isDataAvailable = true;
        tracker.trackSLAM(c.image ? &frame.image : nullptr, data.get());
        EXPECT_EQ(data->slamTrackingData.isDataAvailable, c.available) << c.name;
        // The front camera case has no expected message and its log is not examined. The other
        // refusals must log their message exactly once for the one frame.
        if (c.message) {
            EXPECT_EQ(log.count(c.message), 1u) << c.name;
        }
        // An accepted first frame is already tracked by rotation alone, since nothing has been
        // anchored yet.
        EXPECT_EQ(data->slamTrackingData.trackingMode, c.available ? TrackingMode::ThreeDof : TrackingMode::NoTracking)
            << c.name;
    }
}

TEST(SurfaceTrackerFrames, LargeFramesReachTheEngineShrunkWithTheirAspect) {
    struct Case {
        int width, height;
        int processedWidth, processedHeight;
    };
    // The sizes follow from bringing the shorter side down to 720. For 1081 x 1000 the factor is
    // 0.72, and 1081 * 0.72 = 778.32 becomes 778. Frames whose shorter side is 720 or less, such
    // as 640 x 480, keep their size.
    const Case cases[] = {
        {1920, 1080, 1280, 720}, {1280, 720, 1280, 720}, {1440, 1080, 960, 720},
        {1081, 1000, 778, 720},  {640, 480, 640, 480},
    };
    for (const Case& c : cases) {
        SurfaceTracker tracker;
        auto debug = std::make_shared<CountingDebugDelegate>();
        tracker.setDebugDelegate(debug);
        GreyFrame frame(c.width, c.height);
        const Frame data = frameData(c.width, c.height);
        tracker.trackSLAM(&frame.image, data.get());
        ASSERT_EQ(debug->counts.size(), 1u) << c.width;
        // The engine's picture has one byte per pixel, so the byte count equals width times
        // height. The product is formed in size_t because the first operand is cast.
        EXPECT_EQ(debug->counts[0], static_cast<std::size_t>(c.processedWidth) * c.processedHeight) << c.width;
    }
}

// Anchored by a restart at the image centre while the device looks straight down.
struct AnchoredTracker {
    // The order matters: parameters first, then one frame to set up the start pose, then the
    // restart request, which takes effect on the frame after it. When the constructor returns the
    // tracker should be in state 2, and the tests assert this before they rely on it.
    explicit AnchoredTracker(bool wallMode = false) {
        SurfaceTracker::Parameters parameters;
        parameters.wallMode = wallMode;
        tracker.setTrackingParameters(parameters);
        step(glm::mat3(1.0f));
        tracker.restartTracking({0.5f, 0.5f});
        step(glm::mat3(1.0f));
    }
    Frame step(const glm::mat3& attitude) {
        Frame data = frameData(640, 360, attitude);
        // An id the tracker would not assign itself. If it is still -7 after the step, the tracker
        // did not write the model's id on that frame.
        data->slamTrackingData.model.setId(-7);
        tracker.trackSLAM(&frame.image, data.get());
        return data;
    }
    SurfaceTracker tracker;
    GreyFrame frame{640, 360};
};

TEST(SurfaceTrackerAnchoring, RestartAtTheCentreAnchorsBelowTheCameraAndRaisesTheModelId) {
    SurfaceTracker tracker;
    tracker.setTrackingParameters({});
    GreyFrame frame(640, 360);
    const Frame first = frameData(640, 360);
    tracker.trackSLAM(&frame.image, first.get());
    // State 0 means that nothing is anchored, 2 that an anchor is tracked, and 1 that tracking is
    // suspended by the tilt.
    EXPECT_EQ(tracker.state(), 0);
    EXPECT_EQ(first->slamTrackingData.trackingMode, TrackingMode::ThreeDof);
    // The origin sits originOffset away: the camera starts at (0, 1, 2).
    const glm::vec3 start = cameraPosition(first->slamTrackingData.modelViewMatrix);
    EXPECT_NEAR(glm::distance(start, glm::vec3(0, 1, 2)), 0.0f, 1e-5f);

    // The point is given as a fraction of the image size, so this is the centre of the frame. The
    // call alone does not anchor; the next tracked frame does.
    tracker.restartTracking({0.5f, 0.5f});
    const Frame anchored = frameData(640, 360);
    tracker.trackSLAM(&frame.image, anchored.get());
    EXPECT_EQ(tracker.state(), 2);
    EXPECT_EQ(anchored->slamTrackingData.trackingMode, TrackingMode::Ground);
    EXPECT_EQ(anchored->slamTrackingData.model.getId(), 0);
    // No world offset: the lens origin is the anchored floor point, 1 m (the offset's height) below.
    const glm::vec3 camera = cameraPosition(anchored->slamTrackingData.modelViewMatrix);
    EXPECT_NEAR(camera.y, 1.0f, 0.02f);
    // Looking straight down, the image centre is the floor point directly below the lens, so the
    // camera has no sideways offset from the anchor.
    EXPECT_NEAR(std::hypot(camera.x, camera.z), 0.0f, 0.02f);

    // Later frames keep the anchor and the id.
    const Frame next = frameData(640, 360);
    tracker.trackSLAM(&frame.image, next.get());
    EXPECT_EQ(next->slamTrackingData.trackingMode, TrackingMode::Ground);
    EXPECT_EQ(next->slamTrackingData.model.getId(), 0);
    EXPECT_NEAR(next->slamTrackingData.trackingPoint.x, 0.5f, 0.01f);
    EXPECT_NEAR(next->slamTrackingData.trackingPoint.y, 0.5f, 0.01f);
}

TEST(SurfaceTrackerAnchoring, UnsetRestartDropsTheAnchorAndRebuildsTheOrigin) {
    AnchoredTracker anchored;
    ASSERT_EQ(anchored.tracker.state(), 2);
    // A request without a point is not a request to anchor somewhere: it drops the anchor, and the
    // next frame starts again from the camera position (0, 1, 2).
    anchored.tracker.restartTracking({});
    const Frame data = anchored.step(glm::mat3(1.0f));
    EXPECT_EQ(anchored.tracker.state(), 0);
    EXPECT_EQ(data->slamTrackingData.trackingMode, TrackingMode::ThreeDof);
    EXPECT_EQ(data->slamTrackingData.model.getId(), -7);  // not written while unanchored
    EXPECT_NEAR(glm::distance(cameraPosition(data->slamTrackingData.modelViewMatrix), glm::vec3(0, 1, 2)), 0.0f, 1e-5f);
}

TEST(SurfaceTrackerAnchoring, TiltBeyondTheLimitSuspendsTracking) {
    struct Case {
        bool wallMode;
        float tilt;
        int state;
    };
    // The limit depends on the mode. On the floor it lies between -0.03 and -0.1, which is about
    // 92 to 96 degrees away from looking down; in wall mode it lies between -0.5 and -0.7, about
    // 120 to 134 degrees.
    const Case cases[] = {
        {false, -0.03f, 2},
        {false, -0.1f, 1},
        {true, -0.5f, 2},
        {true, -0.7f, 1},
    };
    for (const Case& c : cases) {
        AnchoredTracker anchored(c.wallMode);
        ASSERT_EQ(anchored.tracker.state(), 2) << c.tilt;
        // One frame past the limit is enough to leave state 2; no run of tilted frames is needed.
        const Frame data = anchored.step(tilted(c.tilt));
        EXPECT_EQ(anchored.tracker.state(), c.state) << c.wallMode << " " << c.tilt;
        if (c.state == 1) {
            EXPECT_EQ(data->slamTrackingData.trackingMode, TrackingMode::ThreeDof) << c.tilt;
        }
    }
}

TEST(SurfaceTrackerAnchoring, TargetInViewAnchorsByItselfUnlessPostCapture) {
    // The camera starts at (0, 1, 2) looking down: (x, 0, 2) lies below it.
    for (const bool postCapture : {false, true}) {
        SurfaceTracker tracker;
        SurfaceTracker::Parameters parameters;
        parameters.targetPoints = {{0.0f, 0.0f, 2.0f}};
        parameters.postCapture = postCapture;
        tracker.setTrackingParameters(parameters);
        // The limit also depends on the post capture flag, and it is readable before any frame has
        // been tracked.
        EXPECT_EQ(tracker.frameLimit(), postCapture ? 30 : 90);
        GreyFrame frame(640, 360);
        // The first frame's camera counts as a size jump, which anchors nothing on the target.
        const Frame first = frameData(640, 360);
        tracker.trackSLAM(&frame.image, first.get());
        EXPECT_EQ(tracker.state(), 0);
        const Frame second = frameData(640, 360);
        tracker.trackSLAM(&frame.image, second.get());
        EXPECT_EQ(tracker.state(), postCapture ? 0 : 2) << postCapture;
    }
}

TEST(SurfaceTrackerAnchoring, AMovedTargetReanchorsOnlyPastFivePercentOfTheImage) {
    // 5 % of 640 pixels is 32; at 1 m below a focal length of 1000 a centimetre is 10 pixels.
    SurfaceTracker tracker;
    SurfaceTracker::Parameters parameters;
    parameters.targetPoints = {{0.0f, 0.0f, 2.0f}};
    tracker.setTrackingParameters(parameters);
    GreyFrame frame(640, 360);
    // Tracks one more frame and returns where the anchor appears across the image, as a fraction
    // of its width. The parameters stay outside, so the caller decides when the target moves.
    const auto step = [&] {
        const Frame data = frameData(640, 360);
        tracker.trackSLAM(&frame.image, data.get());
        return data->slamTrackingData.trackingPoint.x;
    };
    step();
    step();  // anchored on the target below the camera
    ASSERT_EQ(tracker.state(), 2);
    EXPECT_NEAR(step(), 0.5f, 0.005f);
    struct Case {
        float targetX;       // metres
        float anchorOffset;  // the anchor's distance from the image centre after the next frames
    };
    // Both cases run on one tracker, so their order counts. The 2 cm move leaves the anchor at the
    // centre, and the 5 cm move is therefore still measured from there: 0.05 * 1000 / 1 = 50
    // pixels, which is more than 32.
    const Case cases[] = {
        {0.02f, 0.0f},            // 20 pixels: the anchor stays
        {0.05f, 50.0f / 640.0f},  // 50 pixels: anchored on the target again
    };
    for (const Case& c : cases) {
        parameters.targetPoints = {{c.targetX, 0.0f, 2.0f}};
        tracker.setTrackingParameters(parameters);
        // This frame takes up the new target and may anchor again; the position is read from the
        // frame after it.
        step();
        // The absolute value leaves the direction of the shift open, which is checked separately
        // with mirrored targets.
        EXPECT_NEAR(std::abs(step() - 0.5f), c.anchorOffset, 0.005f) << c.targetX;
    }
}

TEST(SurfaceTrackerAnchoring, TargetsAnchorWhereTheLensSeesThem) {
    // Targets either side of the point below the camera anchor at mirrored image points,
    // each on the side where the lens's own pose shows it.
    std::vector<float> screenX;
    // At 1 m distance 0.2 m is 200 pixels, or 0.3125 of the width. That is inside the half width
    // of 320 pixels, so both targets are in view, and the points are expected near 0.19 and 0.81.
    for (const float x : {0.2f, -0.2f}) {
        SurfaceTracker tracker;
        SurfaceTracker::Parameters parameters;
        parameters.targetPoints = {{x, 0.0f, 2.0f}};
        tracker.setTrackingParameters(parameters);
        GreyFrame frame(640, 360);
        for (int f = 0; f < 2; ++f) {
            const Frame data = frameData(640, 360);
            tracker.trackSLAM(&frame.image, data.get());
        }
        ASSERT_EQ(tracker.state(), 2) << x;
        const Frame next = frameData(640, 360);
        tracker.trackSLAM(&frame.image, next.get());
        screenX.push_back(next->slamTrackingData.trackingPoint.x);
    }
    // Mirrored points add up to 1, but so would two points at the centre. The next check rules
    // that out by asking for more than a tenth of the width between the point and the centre.
    EXPECT_NEAR(screenX[0] + screenX[1], 1.0f, 0.01f);
    EXPECT_GT(std::abs(screenX[0] - 0.5f), 0.1f);
    // With the start pose a lens point at +x lies left of the image centre.
    EXPECT_LT(screenX[0], 0.5f);
}

}  // namespace
