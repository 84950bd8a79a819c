/*
 * Feeds the optical-flow tracker frames whose motion is known beforehand and checks the flow
 * planes it publishes. Two windows cut from one noise picture give a pair with an exact shift;
 * helpers turn them into frames and average the flow away from the borders. The tracker compares
 * each frame with the one before, so the order of track calls inside a test decides the expected
 * sign and size of the flow. The last tests cover processing sizes, a null frame, an unsupported
 * colour space, the angle and grid helpers, and creation through the factory.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/OpticalFlow/OpticalFlowTracker.h"
#include "Src/Tracking/OpticalFlow/internal/FlowCompensation.h"
#include "Src/Tracking/OpticalFlow/internal/TrackerInspection.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cstring>
#include <vector>

namespace BV::Tracking::OpticalFlowTracker {
namespace {

using Space = BV::ColorSpace;

// Smooth value noise (features of about eight pixels), larger than any window taken from it.
cv::Mat valueNoise(int width, int height) {
    cv::Mat coarse(height / 8 + 2, width / 8 + 2, CV_8UC1);
    // The fixed seed gives the same picture on every run, so the tolerances below are always met
    // or missed by the same numbers.
    cv::RNG rng(1234);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat fine;
    cv::resize(coarse, fine, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    return fine;
}

ImageObjC imageOf(const cv::Mat& grey, Space space) {
    ImageObjC image(grey.cols, grey.rows, space, true);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            unsigned char* p = image.data + y * image.bytesPerRow + x * image.bytesPerPixel;
            // Every byte of a pixel gets the grey value, so in RGBA red, green and blue are equal
            // and turning it back to grey should return about the same value.
            std::memset(p, grey.at<unsigned char>(y, x), static_cast<std::size_t>(image.bytesPerPixel));
        }
    return image;
}

ImageObjC uniform(int width, int height) {
    ImageObjC image(width, height, Space::Grayscale, true);
    std::memset(image.data, 128, image.firstPlaneSize());
    return image;
}

// The mean flow over the frame without a margin of 16 pixels.
cv::Vec2f interiorMean(const cv::Mat& flowX, const cv::Mat& flowY) {
    // Near the border the shifted content has left the frame and the flow there is unreliable. 160
    // x 90 leaves 128 x 58; planes must be larger than 32 pixels both ways or the rectangle is
    // empty.
    const cv::Rect inner(16, 16, flowX.cols - 32, flowX.rows - 32);
    return {static_cast<float>(cv::mean(flowX(inner))[0]), static_cast<float>(cv::mean(flowY(inner))[0])};
}

struct ShiftedPair {
    cv::Mat first;
    cv::Mat second;  // the first moved by (3, -2) pixels
};

ShiftedPair shiftedPair() {
    const cv::Mat noise = valueNoise(200, 130);
    // The window moves opposite to the content: noise pixel (50, 50) lies at (30, 30) in the first
    // window and at (33, 28) in the second, a motion of (3, -2).
    return {noise(cv::Rect(20, 20, 160, 90)).clone(), noise(cv::Rect(17, 22, 160, 90)).clone()};
}

TrackingParameters compensation(bool on) {
    TrackingParameters parameters;
    parameters.opticalFlowParameters->deviceMotionCompensation = on;
    return parameters;
}

TEST(OpticalFlowTracker, AShiftedNoiseFrameGivesItsShiftLikeFarneback) {
    const ShiftedPair pair = shiftedPair();
    cv::Mat reference;
    cv::calcOpticalFlowFarneback(pair.first, pair.second, reference, 0.5, 3, 15, 3, 5, 1.2, 0);
    cv::Mat referenceParts[2];
    cv::split(reference, referenceParts);
    const cv::Vec2f expected = interiorMean(referenceParts[0], referenceParts[1]);
    // The reference is checked against the known shift first; were it wrong, comparing the tracker
    // with it would prove nothing.
    ASSERT_NEAR(expected[0], 3.0f, 0.3f);
    ASSERT_NEAR(expected[1], -2.0f, 0.3f);

    // Grey and RGBA frames (made grey by the tracker) give the same flow.
    for (Space space : {Space::Grayscale, Space::RGBA}) {
        SCOPED_TRACE(static_cast<int>(space));
        Tracker tracker(TrackingParameters{});
        TrackingData data;
        const TrackingParameters parameters = compensation(false);
        const ImageObjC first = imageOf(pair.first, space);
        const ImageObjC second = imageOf(pair.second, space);
        tracker.track(&first, nullptr, &data, parameters);
        // This reference is read again after the second call, so track has to refill the same
        // record rather than put another in its place.
        const auto& record = *data.opticalFlowTrackerData;
        ASSERT_EQ(record.flowX.size(), cv::Size(160, 90));
        // The first frame is its own predecessor: no motion.
        EXPECT_NEAR(interiorMean(record.flowX, record.flowY)[0], 0.0f, 0.1f);
        tracker.track(&second, nullptr, &data, parameters);
        const cv::Vec2f flow = interiorMean(record.flowX, record.flowY);
        EXPECT_NEAR(flow[0], expected[0], 0.5f);
        EXPECT_NEAR(flow[1], expected[1], 0.5f);
    }
}

// A grey frame already at the processing size reaches the flow system as it is: its
// rows are read at the frame's own stride, never at the width.
TEST(OpticalFlowTracker, APaddedFrameAtTheProcessingSizeIsReadRowByRow) {
    const ShiftedPair pair = shiftedPair();
    constexpr int STRIDE = 192;  // 32 bytes of padding after each 160-pixel row
    // The padding is white in one frame and black in the other, so reading it as picture would
    // spoil the flow. Row 1 starts at byte 192; a reader stepping by the width would start it at
    // 160, inside the padding.
    std::vector<unsigned char> firstPixels(STRIDE * 90, 255), secondPixels(STRIDE * 90, 0);
    for (int y = 0; y < 90; ++y) {
        std::memcpy(firstPixels.data() + y * STRIDE, pair.first.ptr(y), 160);
        std::memcpy(secondPixels.data() + y * STRIDE, pair.second.ptr(y), 160);
    }
    // The vectors are declared before the images that get their pointers, and so outlive them.
    const ImageObjC first(firstPixels.data(), 160, 90, STRIDE, Space::Grayscale, ImageBase::Deallocator{});
    const ImageObjC second(secondPixels.data(), 160, 90, STRIDE, Space::Grayscale, ImageBase::Deallocator{});
    Tracker tracker(TrackingParameters{});
    TrackingData data;
    tracker.track(&first, nullptr, &data, compensation(false));
    tracker.track(&second, nullptr, &data, compensation(false));
    const cv::Vec2f flow = interiorMean(data.opticalFlowTrackerData->flowX, data.opticalFlowTrackerData->flowY);
    EXPECT_NEAR(flow[0], 3.0f, 0.5f);
    EXPECT_NEAR(flow[1], -2.0f, 0.5f);
}

TEST(OpticalFlowTracker, CompensationRemovesTheGlobalMotionAndMovesTheReferenceAngles) {
    const ShiftedPair pair = shiftedPair();
    const ImageObjC first = imageOf(pair.first, Space::Grayscale);
    const ImageObjC second = imageOf(pair.second, Space::Grayscale);
    Tracker tracker(TrackingParameters{});
    TrackingData data;
    const glm::mat3 turned(glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 1, 0)));

    tracker.track(&first, nullptr, &data, compensation(true));
    EXPECT_EQ(TrackerInspection::referenceAngles(tracker), glm::vec2(0.0f));  // no device motion: identity
    data.deviceMotionTrackingData.rotationMatrix = turned;
    tracker.track(&second, nullptr, &data, compensation(false));
    EXPECT_EQ(TrackerInspection::referenceAngles(tracker), glm::vec2(0.0f));  // kept while compensation is off
    // The published flow is the tracker's copy: compensating the next frame leaves it alone.
    const cv::Mat uncompensated = data.opticalFlowTrackerData->flowX;
    const float before = interiorMean(uncompensated, data.opticalFlowTrackerData->flowY)[0];
    EXPECT_NEAR(before, 3.0f, 0.5f);

    // A separate record keeps the third call from replacing the planes held in `data`.
    TrackingData next;
    next.deviceMotionTrackingData.rotationMatrix = turned;
    tracker.track(&first, nullptr, &next, compensation(true));
    // Back by (-3, 2): all of it is global motion and goes.
    const cv::Vec2f flow = interiorMean(next.opticalFlowTrackerData->flowX, next.opticalFlowTrackerData->flowY);
    EXPECT_NEAR(flow[0], 0.0f, 0.3f);
    EXPECT_NEAR(flow[1], 0.0f, 0.3f);
    // A turn of +0.3 about y reads as -0.3 in x, the same sign rule as in the deviceAngles cases
    // below.
    EXPECT_NEAR(TrackerInspection::referenceAngles(tracker).x, -0.3f, 1e-5f);
    EXPECT_NEAR(TrackerInspection::referenceAngles(tracker).y, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(interiorMean(uncompensated, data.opticalFlowTrackerData->flowY)[0], before);
}

TEST(OpticalFlowTracker, ProcessesAtAShortSideOf90AndStartsAgainOnANewSize) {
    struct Case {
        int width;
        // The short side becomes 90 and the long side keeps the proportion: 640 x 480 shrinks by
        // 480 / 90, which makes 640 into 120.
        int height;
        cv::Size processing;
    } cases[] = {{1280, 720, {160, 90}}, {720, 1280, {90, 160}}, {640, 480, {120, 90}}};
    Tracker tracker(TrackingParameters{});  // one tracker: every case changes the size
    for (const Case& c : cases) {
        TrackingData data;
        const ImageObjC frame = uniform(c.width, c.height);
        tracker.track(&frame, nullptr, &data, compensation(true));
        EXPECT_EQ(data.opticalFlowTrackerData->flowX.size(), c.processing) << c.width << "x" << c.height;
        EXPECT_EQ(data.opticalFlowTrackerData->flowY.size(), c.processing);
    }
    TrackingData untouched;
    // Without a frame the record still exists, but its planes stay empty.
    tracker.track(nullptr, nullptr, &untouched, compensation(true));
    EXPECT_TRUE(untouched.opticalFlowTrackerData->flowX.empty());
    Tracker fresh(TrackingParameters{});
    const ImageObjC red(64, 48, Space::Red, true);
    try {
        fresh.track(&red, nullptr, &untouched, compensation(true));
        // Reached only if track returns normally, which would otherwise let the test pass without
        // an error.
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "[OpticalFlow] No converter from the frame's colour space to grey");
    }
    // The static size is the portrait one and does not follow the frames: the last one tracked
    // above was processed at 120 x 90.
    EXPECT_EQ(TrackerData::getProcessingImageSize(), (Size<int>{90, 160}));
}

TEST(OpticalFlowTracker, DeviceAnglesAndGlobalFlowSteps) {
    const float angle = 0.4f;
    struct AngleCase {
        glm::vec3 axis;
        glm::vec2 expected;
    } angleCases[] = {{{0, 1, 0}, {-angle, 0.0f}}, {{1, 0, 0}, {0.0f, -angle}}, {{0, 0, 1}, {0.0f, 0.0f}}};
    for (const AngleCase& c : angleCases) {
        const glm::vec2 angles = deviceAngles(glm::mat3(glm::rotate(glm::mat4(1.0f), angle, c.axis)));
        EXPECT_NEAR(angles.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(angles.y, c.expected.y, 1e-5f);
    }
    // A host matrix a rounding past 1 gives a quarter turn, not NaN.
    glm::mat3 past(1.0f);
    // glm indexes column first. A turn by a about x puts -sin(a) here, so a value of 1 means a =
    // -90 degrees and an expected y of +pi/2.
    past[2][1] = 1.0000001f;
    past[2][2] = 0.0f;
    EXPECT_FLOAT_EQ(deviceAngles(past).y, 1.5707964f);
    // The expected counts fit a tenth of each side but at least 10: 160 gives 16, while 90 gives
    // 10 instead of 9.
    EXPECT_EQ(globalFlowSteps({160, 90}), (Size<int>{16, 10}));
    EXPECT_EQ(globalFlowSteps({90, 160}), (Size<int>{10, 16}));
    EXPECT_EQ(globalFlowSteps({40, 30}), (Size<int>{10, 10}));

    Factory factory;
    auto tracker = factory.createTracker(TrackingRequirement::OPTICAL_FLOW, TrackingParameters{});
    // A null pointer from the factory also casts to null, so this stops the test before the calls
    // below use it.
    ASSERT_NE(dynamic_cast<Tracker*>(tracker.get()), nullptr);
    EXPECT_TRUE(tracker->shouldRunAsync());
    // Camera info and device motion are written before this tracker reads them.
    EXPECT_EQ(tracker->getOptionalDependencies(),
              TrackingRequirement::CAMERA_INFO | TrackingRequirement::DEVICE_MOTION);
}

}  // namespace
}  // namespace BV::Tracking::OpticalFlowTracker
