/*
 * Checks the helpers that turn face zones and landmarks into masks, and then the head alpha built
 * from them. Landmarks are float matrices with one point per row, x in column 0 and y in column 1.
 * The helpers are tested on small masks where the expected pixels can be counted by hand; the head
 * tests draw a face with hair, zones and 68 landmarks and probe single pixels of the result.
 * Failures come in two kinds, which the tests keep apart: BV::Exception is compared by its
 * message, and cv::Exception only by its type.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <numbers>

#include "ombrels/FaceSegmentation/SegmentationUtils.h"
#include "ombrels/tests/FailureOf.h"

namespace BV::Ombrels::FaceSegmentation {
namespace {

using Common::FaceZoneId;
using Common::FaceZones;
using Testing::failureOf;

// Builds the landmark layout from a list, one row per point in the order given, so the position in
// the list is the landmark's index.
cv::Mat_<float> points(std::initializer_list<cv::Point2f> list) {
    cv::Mat_<float> landmarks(static_cast<int>(list.size()), 2);
    int row = 0;
    for (const cv::Point2f& p : list) {
        landmarks(row, 0) = p.x;
        landmarks(row, 1) = p.y;
        ++row;
    }
    return landmarks;
}

// Two blobs, the smaller first in scan order: a 4x4 square at (1, 1) and a 6x6
// square at (12, 12), faint 0.005 elsewhere.
cv::Mat twoBlobs() {
    // The faint value lies below both thresholds used with this picture, 0.01 and 0.15, so it
    // belongs to no component but still shows whether the rest of the picture was cleared.
    cv::Mat alpha(20, 20, CV_32FC1, cv::Scalar(0.005f));
    alpha(cv::Rect(1, 1, 4, 4)) = 0.6f;
    alpha(cv::Rect(12, 12, 6, 6)) = 0.8f;
    return alpha;
}

TEST(ConnectedComponent, KeepsTheGuidedOrLargestComponentOrElseTheFirst) {
    const cv::Mat_<float> onSmall = points({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
    const cv::Mat_<float> nowhere = points({{10, 0}, {11, 0}, {11, 1}});
    struct Case {
        const char* name;
        // Chooses the overload: with landmarks, their hull picks the component; without them, the
        // size does, and the landmarks field stays empty.
        bool guided;
        cv::Mat_<float> landmarks;
        bool keepOnly;
        bool bigKept, smallKept, faintKept;
    };
    const Case cases[] = {
        {"largest, others cleared", false, {}, false, true, false, true},
        {"largest only", false, {}, true, true, false, false},
        {"the one the hull touches", true, onSmall, false, false, true, true},
        {"no component touches the hull: the first labelled", true, nowhere, false, false, true, true},
    };
    for (const Case& c : cases) {
        // Made anew for each case because the call edits the alpha in place.
        cv::Mat alpha = twoBlobs();
        if (c.guided)
            SegmentationUtils::leaveOneConnectedComponent(alpha, c.landmarks, 0.01f, c.keepOnly);
        else
            SegmentationUtils::leaveOneConnectedComponent(alpha, 0.15f, c.keepOnly);
        EXPECT_EQ(alpha.at<float>(14, 14), c.bigKept ? 0.8f : 0.0f) << c.name;
        EXPECT_EQ(alpha.at<float>(2, 2), c.smallKept ? 0.6f : 0.0f) << c.name;
        // Row 10, column 2 lies outside both squares. It keeps 0.005 when only the other
        // components are cleared, and turns 0 when keepOnly clears everything but the chosen one.
        EXPECT_EQ(alpha.at<float>(10, 2), c.faintKept ? 0.005f : 0.0f) << c.name;
    }

    // All of it is below the threshold, so there is no component to keep. The alpha then stays as
    // it was, even with keepOnly, instead of being cleared.
    cv::Mat faint(8, 8, CV_32FC1, cv::Scalar(0.1f));
    const cv::Mat before = faint.clone();
    SegmentationUtils::leaveOneConnectedComponent(faint, 0.15f, true);
    EXPECT_EQ(cv::norm(faint, before, cv::NORM_INF), 0.0);

    // Both squares cover 9 pixels, so size cannot decide between them.
    cv::Mat equal(10, 10, CV_32FC1, cv::Scalar(0.0f));
    equal(cv::Rect(0, 0, 3, 3)) = 1.0f;
    equal(cv::Rect(6, 6, 3, 3)) = 1.0f;
    SegmentationUtils::leaveOneConnectedComponent(equal, 0.15f, true);
    EXPECT_EQ(equal.at<float>(1, 1), 1.0f) << "the lower label wins a tie";
    EXPECT_EQ(equal.at<float>(7, 7), 0.0f);

    cv::Mat bytes(4, 4, CV_8UC1);
    EXPECT_EQ(failureOf([&] { SegmentationUtils::leaveOneConnectedComponent(bytes, 0.1f, true); }),
              "Wrong alpha type: 0");
}

TEST(MedianSmoothing, ApertureFollowsTheFaceSize) {
    // An 11x11 square survives an aperture of 7 and vanishes under 17.
    cv::Mat mask = cv::Mat::zeros(60, 60, CV_8UC1);
    // Centred on (30, 30), the pixel tested below. A 7x7 window there lies wholly inside the
    // square and its median is 255; a 17x17 window has 289 pixels, of which only 121 are set, less
    // than half, so the median is 0.
    mask(cv::Rect(25, 25, 11, 11)) = 255;
    struct Case {
        float boxSide;
        double factor;
        bool survives;
    };
    // 199 still gives the small aperture. Side 200 with factor 2 has the same product as side 400
    // with factor 1, and the square vanishes in both.
    for (const Case& c : {Case{150, 1.0, true}, Case{199, 1.0, true}, Case{400, 1.0, false}, Case{200, 2.0, false}}) {
        // Both corners count as part of the box, so a last coordinate of boxSide - 1 makes it
        // boxSide pixels wide.
        const cv::Mat_<float> box = points({{0, 0}, {c.boxSide - 1, c.boxSide - 1}});
        const cv::Mat smoothed = SegmentationUtils::smoothEdgesMedianBlur(mask, box, c.factor);
        EXPECT_EQ(smoothed.at<uint8_t>(30, 30) == 255, c.survives) << c.boxSide << " x" << c.factor;
    }
    EXPECT_EQ(failureOf([&] {
                  SegmentationUtils::smoothEdgesMedianBlur(cv::Mat(8, 8, CV_8UC3), points({{0, 0}}), 1);
              }),
              "Wrong number of channels: 3");
    // Apertures from 7 up take 8-bit masks only: OpenCV refuses the rest.
    EXPECT_THROW(SegmentationUtils::smoothEdgesMedianBlur(cv::Mat(8, 8, CV_32FC1), points({{0, 0}}), 1), cv::Exception);
}

TEST(LandmarkLine, MasksEverythingAboveTheLine) {
    cv::Mat_<float> landmarks(16, 2, 0.0f);
    landmarks(1, 0) = 15;
    landmarks(1, 1) = 10;
    landmarks(15, 0) = 5;
    landmarks(15, 1) = 10;
    // The two landmarks are at (15, 10) and (5, 10), with the first one on the right. The mask has
    // to cover the full width of rows 0 to 9, not just the columns between the points; row 10, the
    // line itself, is left open.
    const cv::Mat mask = SegmentationUtils::maskAboveLandmarkLine({20, 20}, landmarks, 1, 15);
    EXPECT_EQ(cv::countNonZero(mask.rowRange(0, 10) != 255), 0);
    EXPECT_EQ(cv::countNonZero(mask.rowRange(11, 20)), 0);

    cv::Mat_<float> same = landmarks.clone();
    // The points are now only 0.4 pixels apart, at x 15.4 and 15 on the same row. That is too
    // close to give a line, and the mask is empty.
    same(15, 0) = 15.4f;
    EXPECT_EQ(cv::countNonZero(SegmentationUtils::maskAboveLandmarkLine({20, 20}, same, 1, 15)), 0);
    cv::Mat_<float> outside = landmarks.clone();
    // With both ends at y = -40 the line passes above the picture, so no pixel lies above it.
    outside(1, 1) = -40;
    outside(15, 1) = -40;
    EXPECT_EQ(cv::countNonZero(SegmentationUtils::maskAboveLandmarkLine({20, 20}, outside, 1, 15)), 0);

    EXPECT_EQ(failureOf([&] {
                  SegmentationUtils::maskAboveLandmarkLine({20, 20}, landmarks.rowRange(0, 15), 1, 15);
              }),
              "id2 is out of bounds: 15");
    // Only row 0 is left, so both indices are out of range; the message names id1, which shows
    // that it is checked first.
    EXPECT_EQ(failureOf([&] {
                  SegmentationUtils::maskAboveLandmarkLine({20, 20}, landmarks.rowRange(0, 1), 1, 15);
              }),
              "id1 is out of bounds: 1");
}

TEST(FaceCore, RampsTheBlurredMask) {
    cv::Mat_<float> landmarks(17, 2, 0.0f);
    landmarks(16, 0) = 160;  // face width 160: sigma 4
    struct Case {
        uint8_t value;
        uint8_t core;
    };
    // The expected values fit a straight ramp from 89.25 to 114.75, 35% to 45% of 255, with a
    // slope of 10: 102 gives 12.75 * 10 = 127.5, rounded to 128, and 100 gives 107.5, rounded to
    // 108. Values beyond the ends are clipped to 0 and 255.
    for (const Case& c : {Case{255, 255}, Case{115, 255}, Case{102, 128}, Case{100, 108}, Case{89, 0}}) {
        const cv::Mat core =
            SegmentationUtils::faceCoreAlpha(cv::Mat(100, 100, CV_8UC1, cv::Scalar(c.value)), landmarks);
        // The middle is 50 pixels from the border, over 12 sigma, so the blur leaves the uniform
        // value there and only the ramp acts on it.
        EXPECT_EQ(core.at<uint8_t>(50, 50), c.core) << int(c.value);
        // At the corner about 30% of the blur's weight falls inside the picture, so even a mask of
        // 255 sinks to about 77, below the foot of the ramp.
        EXPECT_EQ(core.at<uint8_t>(0, 0), 0) << "the outside counts as empty";
    }
    EXPECT_EQ(failureOf([&] { SegmentationUtils::faceCoreAlpha(cv::Mat(4, 4, CV_32FC1), landmarks); }),
              "Wrong mask type: 5");
    // Jaw ends at one point give sigma 0, which the blur refuses.
    landmarks(16, 0) = 0;
    EXPECT_THROW(SegmentationUtils::faceCoreAlpha(cv::Mat(100, 100, CV_8UC1, cv::Scalar(255)), landmarks),
                 cv::Exception);
}

// A face photo: a skin-coloured face ellipse with hair above it over a blue
// background, its zones, and 68 landmarks (0-16 along the jaw, the rest inside).
struct Head {
    cv::Mat image;
    FaceZones zones;
    cv::Mat_<float> landmarks;
};

// Drawn for a width of 1280 and scaled from there. At 1280x720 the face has half axes of 130 and
// 170 around (640, 360); at 320x180 they are 32 and 42 around (160, 90).
Head makeHead(cv::Size size) {
    const float s = static_cast<float>(size.width) / 1280.0f;
    const cv::Point centre(size.width / 2, size.height / 2);
    const cv::Size faceAxes(static_cast<int>(130 * s), static_cast<int>(170 * s));
    Head head{cv::Mat(size, CV_8UC3, cv::Scalar(200, 90, 40)), {}, cv::Mat_<float>(68, 2)};
    cv::Mat face = cv::Mat::zeros(size, CV_8UC1);
    cv::Mat hair = cv::Mat::zeros(size, CV_8UC1);
    // Angles 180 to 360 are the upper half, since y grows downwards. The extra 20 and 10 pixels
    // are not scaled, so the hair is relatively thicker in a small picture.
    cv::ellipse(hair, centre - cv::Point(0, static_cast<int>(60 * s)), faceAxes + cv::Size(20, 10), 0, 180, 360,
                cv::Scalar(255), cv::FILLED);
    cv::ellipse(face, centre, faceAxes, 0, 0, 360, cv::Scalar(255), cv::FILLED);
    // Cuts the face out of the hair so that the two zones do not overlap; the colours below use
    // the same masks.
    hair.setTo(0, face);
    head.image.setTo(cv::Scalar(40, 30, 20), hair);
    head.image.setTo(cv::Scalar(120, 150, 210), face);
    // The body zone covers the whole picture, so the background checks also show that being body
    // is not enough to count as head.
    const cv::Mat body(size, CV_8UC1, cv::Scalar(255));
    head.zones = FaceZones({{FaceZoneId::Hair, hair},
                            {FaceZoneId::Face, face},
                            {FaceZoneId::Body, body},
                            {FaceZoneId::Accessories, cv::Mat::zeros(size, CV_8UC1)}},
                           size);
    for (int i = 0; i < 68; ++i) {
        // Landmarks 0 to 16 run from the left end of the jaw at angle pi, through the chin at i =
        // 8, to the right end at angle 0. The other 51, from 17 to 67, make exactly one full turn
        // at half the reach.
        const double angle = i <= 16 ? std::numbers::pi * (1.0 - i / 16.0) : 2 * std::numbers::pi * i / 51.0;
        const double reach = i <= 16 ? 0.95 : 0.5;
        head.landmarks(i, 0) = static_cast<float>(centre.x + reach * faceAxes.width * std::cos(angle));
        head.landmarks(i, 1) = static_cast<float>(centre.y + reach * faceAxes.height * std::abs(std::sin(angle)) *
                                                                 (i <= 16 ? 1.0 : std::copysign(1.0, std::sin(angle))));
    }
    return head;
}

TEST(HeadAlpha, MattesTheHeadAtItsWorkingSize) {
    struct Case {
        cv::Size image;
        int headAlphaMaxSize;
        cv::Size working;
    };
    // The first picture is halved to its limit of 640; the second is already below its limit of
    // 1280 and must not be enlarged. The matting limit of 1000 is above both working sizes, so the
    // guide's size shows the head's own scaling.
    for (const Case& c : {Case{{1280, 720}, 640, {640, 360}}, Case{{320, 180}, 1280, {320, 180}}}) {
        const Head head = makeHead(c.image);
        cv::Size seen;
        const Matting::GuidedFilter recording = [&](cv::Mat guide, cv::Mat alpha) {
            seen = guide.size();
            return alpha;
        };
        const cv::Mat alpha = SegmentationUtils::getHeadAlpha(head.image, head.zones, head.landmarks,
                                                              c.headAlphaMaxSize, 1000, recording);
        EXPECT_EQ(seen, c.working);
        ASSERT_EQ(alpha.size(), c.image);
        ASSERT_EQ(alpha.type(), CV_8UC1);
        const cv::Point centre(c.image.width / 2, c.image.height / 2);
        EXPECT_EQ(alpha.at<uint8_t>(centre), 255) << "face";
        // 30% of the height is above the face but still in the hair: at 720 rows it is 216 pixels
        // up, where the face ends at 170 and the hair at 240.
        EXPECT_EQ(alpha.at<uint8_t>(centre - cv::Point(0, c.image.height * 30 / 100)), 255) << "hair";
        EXPECT_EQ(alpha.at<uint8_t>(5, 5), 0) << "background";
        EXPECT_EQ(alpha.at<uint8_t>(centre + cv::Point(c.image.width * 3 / 10, 0)), 0) << "beside the face";
    }
    const Head head = makeHead({320, 180});
    const Matting::GuidedFilter identity = [](cv::Mat, cv::Mat alpha) { return alpha; };
    // Too few landmarks fail where a row the head needs is read: the cut line's 15, then the face's 16.
    EXPECT_EQ(failureOf([&] {
                  SegmentationUtils::getHeadAlpha(head.image, head.zones, head.landmarks.rowRange(0, 15), 640, 640,
                                                  identity);
              }),
              "id2 is out of bounds: 15");
    EXPECT_THROW(
        SegmentationUtils::getHeadAlpha(head.image, head.zones, head.landmarks.rowRange(0, 16), 640, 640, identity),
        cv::Exception);
    // A working side that rounds to 0 or below fails in the resize.
    for (const int headAlphaMaxSize : {0, -40})
        EXPECT_THROW(
            SegmentationUtils::getHeadAlpha(head.image, head.zones, head.landmarks, headAlphaMaxSize, 640, identity),
            cv::Exception)
            << headAlphaMaxSize;
    // Zones of another picture are refused at full size and before a shrink, which would
    // otherwise bring them to the working size (even when they already have it).
    const struct {
        int headAlphaMaxSize;
        cv::Size zones;
    } mismatches[] = {{640, {160, 90}}, {160, {160, 90}}, {160, {640, 360}}};
    // For this 320x180 picture a limit of 640 means no shrink, and 160 means a working size of
    // 160x90. The second entry has zones of just that size and must still be refused, so the
    // comparison has to use the picture's original size.
    for (const auto& m : mismatches)
        EXPECT_EQ(failureOf([&] {
                      SegmentationUtils::getHeadAlpha(head.image, head.zones.resize(m.zones), head.landmarks,
                                                      m.headAlphaMaxSize, 640, identity);
                  }),
                  "Image and faceZones sizes mismatch")
            << m.headAlphaMaxSize << " " << m.zones;
}

TEST(HeadAlpha, RefusesZonesReadWithAnotherDepthOrSize) {
    // The face-zones reader hands zones over as they were stored; the head's own
    // checks and OpenCV's refuse what they cannot use.
    const Head head = makeHead({320, 180});
    const Matting::GuidedFilter identity = [](cv::Mat, cv::Mat alpha) { return alpha; };
    // Takes the blob by value, so the caller's string stays as it was. Each word overwrites four
    // bytes in the machine's own byte order, and the next one follows directly after it.
    auto readPatched = [](std::string blob, std::size_t at, std::initializer_list<uint32_t> words) {
        for (uint32_t word : words) {
            std::memcpy(blob.data() + at, &word, 4);
            at += 4;
        }
        return Common::FaceZonesConverter::faceZonesFromData(blob);
    };
    // Four zones: the mask list starts at 32, the hair's type code lies at 44.
    const FaceZones floatHair = readPatched(Common::FaceZonesConverter::faceZonesToData(head.zones), 44, {CV_32FC1});
    // Confirms that the patch hit the hair's type code; otherwise the refusal below would be
    // testing something else.
    ASSERT_EQ(floatHair.getZone(FaceZoneId::Hair).type(), CV_32FC1);
    EXPECT_EQ(
        failureOf([&] { SegmentationUtils::getHeadAlpha(head.image, floatHair, head.landmarks, 640, 640, identity); }),
        "Wrong hair type: 5");
    // A shrink makes a new set, and so 8-bit zones, first.
    EXPECT_EQ(SegmentationUtils::getHeadAlpha(head.image, floatHair, head.landmarks, 160, 640, identity).size(),
              head.image.size());
    const std::string small = Common::FaceZonesConverter::faceZonesToData(head.zones.resize({160, 90}));
    // The last eight bytes hold the width and height of the set. Patched to 320x180 they match the
    // picture, while the masks themselves are still 160x90, so the size comparison passes and the
    // mismatch surfaces only in an OpenCV call.
    const FaceZones smallZones = readPatched(small, small.size() - 8, {320, 180});
    ASSERT_EQ(smallZones.zonesSize(), head.image.size());
    EXPECT_THROW(SegmentationUtils::getHeadAlpha(head.image, smallZones, head.landmarks, 640, 640, identity),
                 cv::Exception);
}

}  // namespace
}  // namespace BV::Ombrels::FaceSegmentation
