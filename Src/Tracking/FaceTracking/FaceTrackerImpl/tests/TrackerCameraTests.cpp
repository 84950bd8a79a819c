/*
 * Checks how tracker options become a tracking mode and time limit, and how TrackerCamera reacts
 * when the camera, its pose or the image size changes between frames. Tracked faces live in the
 * Frame, as the sessions that getOrCreateSessions returns, so the tests plant a face there, feed
 * the tracker a change and look at what is left. The last tests compare the decorator's size,
 * intrinsics and pixels with expected ones. Camera info goes in before the resolution or the
 * decorator, because the upright size depends on the input transform.
 */
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/Conversion/ImageDownscaleRotator.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerCamera.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>

namespace BV::Tracking::Face {
namespace {

// The low two bits of inputTransform hold the turn and the flip bits are separate; the default 0
// neither turns nor mirrors.
CameraInfo camera(CameraType type, std::uint32_t inputTransform = 0) {
    CameraInfo info;
    info.setType(type);
    info.setInputTransform(RectTransform(inputTransform));
    return info;
}

// One face whose shape has a landmark at (100, 50).
void addFace(Frame& frame) {
    Shape2D shape;
    const Point<float> landmark{100, 50};
    shape.setLocalLandmarks(std::span<const Point<float>>(&landmark, 1));
    TrackingSession session;
    session.setShape(0, shape);
    TrackingSession::getOrCreateSessions(frame).push_back(session);
}

TEST(TrackerModes, PhotosMayTrackPreciselyWithTheirTimeLimit) {
    struct Case {
        std::uint8_t mode;
        std::uint8_t recordingState;
        bool preciseOnPhoto;
        TrackingMode effective;
        std::int64_t limitNs;
    };
    // Mode 2 becomes 0 only when precise photos are allowed and the recording state is 1 or 3;
    // state 0 keeps it at 2, and mode 1 stays 1 even in state 3.
    const Case cases[] = {
        {2, 3, true, 0, 500'000'000}, {2, 3, false, 2, 8'000'000}, {2, 1, true, 0, 500'000'000},
        {2, 0, true, 2, 8'000'000},   {1, 3, true, 1, 8'000'000},  {0, 4, false, 0, 500'000'000},
    };
    for (const auto& c : cases) {
        // The casts print numbers; a std::uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << int(c.mode) << "/" << int(c.recordingState) << "/" << c.preciseOnPhoto);
        Parameters parameters;
        parameters.trackerOptions.trackingMode = c.mode;
        parameters.trackerOptions.recordingState = c.recordingState;
        const TrackingMode mode = effectiveTrackingMode(parameters, c.preciseOnPhoto);
        EXPECT_EQ(mode, c.effective);
        // The limit follows the effective mode, not the requested one: a 2 raised to 0 gets 500 ms
        // instead of 8 ms.
        EXPECT_EQ(pipelineTimeLimitNs(mode), c.limitNs);
    }
}

TEST(TrackerCameraChanges, AnotherCameraLosesTheFacesAndTheSameCameraKeepsThem) {
    TrackerCamera tracker;
    Frame frame;
    EXPECT_TRUE(tracker.updateCameraInfo(camera(CameraType::Front), frame));
    // Planted after the first call, which already reports a change; the repeated Front info must
    // then report none and leave the session alone.
    addFace(frame);
    EXPECT_FALSE(tracker.updateCameraInfo(camera(CameraType::Front), frame));
    EXPECT_EQ(TrackingSession::getOrCreateSessions(frame).size(), 1u);
    EXPECT_TRUE(tracker.updateCameraInfo(camera(CameraType::Back), frame));
    EXPECT_TRUE(TrackingSession::getOrCreateSessions(frame).empty());
    EXPECT_EQ(tracker.cameraInfo().type(), CameraType::Back);
}

TEST(TrackerCameraChanges, PoseIsTheRotationAndTranslationOfTheCamera) {
    CameraInfo info = camera(CameraType::Front);
    // The axis has unit length (0.36 + 0.64 = 1) and is tilted, so a transposed rotation would not
    // pass.
    glm::mat4 pose = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.6f, 0.0f, 0.8f));
    pose[3] = glm::vec4(1, -2, 3, 1);
    info.setPose(pose);
    TrackerCamera tracker;
    Frame frame;
    tracker.updateCameraInfo(info, frame);
    // cameraPose is a 3x4 matrix stored row by row, while glm indexes the column first, hence
    // pose[c][r]. The translation ends each row: for r = 1, element 7 is -2.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(tracker.cameraPose()[static_cast<std::size_t>(4 * r + c)], pose[c][r], 1e-5f) << r << c;
        EXPECT_FLOAT_EQ(tracker.cameraPose()[static_cast<std::size_t>(4 * r + 3)], pose[3][r]);
    }

    // A pose that is no pure rotation (a quarter turn and more about z, its first row
    // stretched) gives the rotation of the quaternion's largest component, here z's.
    const float c = std::cos(100 * float(M_PI) / 180), s = std::sin(100 * float(M_PI) / 180);
    // At 100 degrees the quaternion's z outgrows its w. Here z² = (1 + 1 + 0.1910 + 0.1736) / 4 =
    // 0.5912 and w² = 0.4522; scaled to unit length z² is 0.5666, so the diagonal is 1 - 2 *
    // 0.5666 = -0.1332.
    glm::mat4 stretched(1.0f);
    stretched[0] = glm::vec4(1.1f * c, s, 0, 0);
    stretched[1] = glm::vec4(-1.1f * s, c, 0, 0);
    info.setPose(stretched);
    // The camera type is unchanged, yet the new pose must still be taken over.
    tracker.updateCameraInfo(info, frame);
    const float expected[12] = {-0.1332098f, -0.9910879f, 0, 0, 0.9910879f, -0.1332098f, 0, 0, 0, 0, 1, 0};
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(tracker.cameraPose()[i], expected[i], 1e-5f) << i;
}

TEST(TrackerCameraChanges, SameAspectScalesTheFacesAndAnotherAspectDropsThem) {
    struct Case {
        Size<int> next;
        bool kept;
        float scale;
    };
    // From 1280x720, a width of 640 halves and 2560 doubles at the same 16:9, while 640x480 is
    // 4:3. The last scale is never read.
    const Case cases[] = {{{640, 360}, true, 0.5f}, {{2560, 1440}, true, 2.0f}, {{640, 480}, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next.width);
        TrackerCamera tracker;
        Frame frame;
        tracker.updateCameraInfo(camera(CameraType::Front), frame);
        // Sets the size that the next call is compared with, so it has to come before the face is
        // added.
        tracker.updateImageResolution({1280, 720}, frame);
        addFace(frame);
        tracker.updateImageResolution(c.next, frame);
        EXPECT_EQ(tracker.uprightSize().width, c.next.width);
        auto& sessions = TrackingSession::getOrCreateSessions(frame);
        ASSERT_EQ(sessions.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            // The landmark (100, 50) lands on (50, 25) at half size and on (200, 100) at double
            // size.
            const Point<float> p = sessions[0].getShape(0)->getLandmarkProjection(0);
            EXPECT_FLOAT_EQ(p.x, 100 * c.scale);
            EXPECT_FLOAT_EQ(p.y, 50 * c.scale);
        }
    }
}

TEST(TrackerImage, TurnedCameraGivesTheUprightSizeAndCentre) {
    TrackerCamera tracker;
    Frame frame;
    CameraInfo info = camera(CameraType::Back, 1);
    tracker.updateCameraInfo(info, frame);
    tracker.updateImageResolution({1280, 720}, frame);
    EXPECT_EQ(tracker.uprightSize().width, 720);
    EXPECT_EQ(tracker.uprightSize().height, 1280);
    ImageBase image(1280, 720, ::BV::ColorSpace::RGBA, true);
    const Polymorphic<ImageDecorator> decorator(tracker.getImageDecorator(image));
    EXPECT_EQ(decorator->width(), 720);
    EXPECT_EQ(decorator->height(), 1280);
    // The centre is counted between pixel centres: (720 - 1) / 2 = 359.5 and (1280 - 1) / 2 =
    // 639.5.
    EXPECT_FLOAT_EQ(decorator->getCamera().cx, 359.5f);
    EXPECT_FLOAT_EQ(decorator->getCamera().cy, 639.5f);
    // Half the upright height over the tangent of half the field of view; dividing by 360 halves
    // the angle and converts degrees to radians in one step.
    const float f = 0.5f * 1280 / std::tan(info.transformedVerticalFieldOfView() * static_cast<float>(M_PI) / 360);
    EXPECT_FLOAT_EQ(decorator->getCamera().fx, f);
    EXPECT_FLOAT_EQ(decorator->getCamera().fy, f);
    // The raw size is turned upright first: 720x1280 over 360x640 gives 2. Without a target size
    // the scale is 1.
    EXPECT_FLOAT_EQ(tracker.trackingScale({1280, 720}, Size<int>{360, 640}), 2.0f);
    EXPECT_FLOAT_EQ(tracker.trackingScale({1280, 720}, std::nullopt), 1.0f);
}

// The pipeline must see the picture as the engine's own frame conversion turns it,
// then mirrored by each flip bit: for every input transform the decorator over the
// raw picture reads the same values as an unturned decorator over that picture
// (inside the one-pixel border, where the blur window is not centred).
TEST(TrackerImage, DecoratorPresentsThePictureAsTheFrameConversionTurnsIt) {
    ImageBase raw(8, 6, ::BV::ColorSpace::RGBA, true);
    // Each pixel gets its own first-channel value, up to 5 * 47 + 3 = 238, which still fits a
    // byte, so a misplaced pixel shows.
    for (int y = 0; y < raw.height; ++y)
        for (int x = 0; x < raw.width; ++x)
            raw.data[static_cast<std::size_t>(y) * raw.bytesPerRow + 4 * static_cast<std::size_t>(x)] =
                static_cast<unsigned char>(5 * (y * raw.width + x) + 3);
    for (std::uint32_t code = 0; code < 16; ++code) {
        SCOPED_TRACE(code);
        TrackerCamera turned;
        Frame frame;
        turned.updateCameraInfo(camera(CameraType::Front, code), frame);
        const Size<int> upright = turned.uprightSizeOf({raw.width, raw.height});
        ImageDownscaleRotator rotator;
        auto turnedImage =
            rotator.transformAndResizeImage(raw, RectTransform(code & 3u), {upright.width, upright.height});
        cv::Mat mirrored(turnedImage->height, turnedImage->width, CV_8UC4, turnedImage->data,
                         static_cast<std::size_t>(turnedImage->bytesPerRow));
        // The Mat only wraps the rotator's buffer; the clone gives the flips memory of their own.
        mirrored = mirrored.clone();
        if (code & RectTransform::FLIP_Y)
            cv::flip(mirrored, mirrored, 0);
        if (code & RectTransform::FLIP_X)
            cv::flip(mirrored, mirrored, 1);
        // Borrows the pixels of mirrored without freeing them, so mirrored must outlive it.
        const ImageBase converted(mirrored.data, mirrored.cols, mirrored.rows, mirrored.step[0], ::BV::ColorSpace::RGBA,
                                  ImageBase::doNothingDeallocator);
        TrackerCamera straight;
        straight.updateCameraInfo(camera(CameraType::Front), frame);
        const cv::Mat expected = Polymorphic<ImageDecorator>(straight.getImageDecorator(converted))->evaluateImage();
        const cv::Mat seen = Polymorphic<ImageDecorator>(turned.getImageDecorator(raw))->evaluateImage();
        ASSERT_EQ(seen.rows, expected.rows);
        ASSERT_EQ(seen.cols, expected.cols);
        const cv::Rect inside(1, 1, seen.cols - 2, seen.rows - 2);
        // The infinity norm is the largest single difference, so 0 demands equality in every
        // channel.
        EXPECT_EQ(cv::norm(seen(inside), expected(inside), cv::NORM_INF), 0.0);
    }
}

}  // namespace
}  // namespace BV::Tracking::Face
