/*
 * Checks the aligner from its geometry helpers up to the finished crop. The helper tests compare
 * boxes and scale factors with hand-worked numbers; the others call forwardAlign on synthetic
 * landmarks and then read the state it leaves in the aligner, such as roi, the pads,
 * alignTransform and hullMask. That state belongs to the latest call, so it is read before the
 * aligner is used again. The last test covers the input that is refused with an exception and the
 * face that is merely skipped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"
#include "src/OE/NeuralEffect/testing/SyntheticFaceLandmarks.h"

namespace {

using OE::NeuralEffect::AlignerParameters;
using OE::NeuralEffect::AlignmentType;
using OE::NeuralEffect::StitchingType;
using OE::NeuralEffect::VLDuvaZezovAlignImage;
using OE::NeuralEffect::Testing::syntheticFaceLandmarks;

// The settings are changed before the aligner is constructed, so a test does not depend on whether
// later changes would be seen.
VLDuvaZezovAlignImage alignerWith(const std::function<void(AlignerParameters&)>& change) {
    auto settings = std::make_shared<AlignerParameters>();
    change(*settings);
    return VLDuvaZezovAlignImage(settings, nullptr);
}

// Applies a 2 x 3 affine matrix to a point. The elements are read as double, so the matrix must be
// CV_64F.
cv::Point2d mapped(const cv::Mat& m, cv::Point p) {
    return {m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
            m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2)};
}

TEST(FaceAligner, LevelFaceGivesAnAxisAlignedSquare) {
    VLDuvaZezovAlignImage aligner;
    const auto landmarks = syntheticFaceLandmarks({200, 150}, 100);
    aligner.calculateROIandRotationAngle(landmarks);
    EXPECT_EQ(aligner.rotationAngle, 0.0f);
    const cv::Rect levelledBox = cv::boundingRect(landmarks);
    const cv::Rect square = aligner.getExpandedAxisAlignedBBoxOfFace(levelledBox);
    ASSERT_EQ(aligner.roiCorners.size(), 4u);
    // The corners run top left, bottom left, bottom right, top right, and the checks below depend
    // on that order.
    EXPECT_EQ(aligner.roiCorners[0], square.tl());
    EXPECT_EQ(aligner.roiCorners[1], cv::Point(square.x, square.y + square.height));
    EXPECT_EQ(aligner.roiCorners[2], square.br());
    EXPECT_EQ(aligner.roiCorners[3], cv::Point(square.x + square.width, square.y));
    // The region is one larger than the square because it includes the corner pixels at both ends:
    // corners at x 100 and 220 are 120 apart but span 121 pixels.
    EXPECT_EQ(aligner.roi, cv::Rect(square.x, square.y, square.width + 1, square.height + 1));
}

TEST(FaceAligner, PaddedBoxAndRescaleFactorsFollowTheirRules) {
    struct Case {
        bool fixChin;
        cv::Rect face;
        cv::Rect expected;
    };
    // paddingPct 0.25: k 0.5; yOffsetPct 0.25.
    const Case cases[] = {
        // Taller than wide: side from the height, centred horizontally.
        {false, {100, 100, 40, 60}, {100 + 40 - 80 + 20 - 20, 100 - 60, 120, 120}},
        // Wider than high: side from the width, the top moved up by half the difference.
        {false, {100, 100, 60, 40}, {100 + 60 - 120 + 30, 100 - 40 - 20, 120, 120}},
        // fixChin: the height wins even when narrower; x0 moves right.
        {true, {100, 100, 60, 40}, {100 + 60 - 120 + 30 + 20, 100 - 40, 80, 80}},
    };
    for (const Case& c : cases) {
        const auto aligner = alignerWith([&](AlignerParameters& p) {
            p.paddingPct = 0.25f;
            p.yOffsetPct = 0.25f;
            p.fixChin = c.fixChin;
        });
        EXPECT_EQ(aligner.getExpandedAxisAlignedBBoxOfFace(c.face), c.expected) << c.face;
    }

    const auto aligner = alignerWith([](AlignerParameters& p) {
        p.eyeMouthVerticalDist = 60;
        p.eyeCentroidDist = 100;
    });
    // The other points stay at the origin; the points set here and below are enough for the
    // expected results.
    std::vector<cv::Point> landmarks(68, cv::Point(0, 0));
    landmarks[36] = {10, 20};
    landmarks[45] = {50, 20};
    // These are 18 points while the divisor is 19, so the mouth height comes out below the points
    // themselves: 18 * 76 = 1368, and 1368 / 19 = 72.
    for (int i = 48; i <= 65; ++i)
        landmarks[i] = {30, 76};
    // Mouth height trunc(18 * 76 / 19) = 72, 52 below the eyes.
    EXPECT_FLOAT_EQ(aligner.calculateRescaleFactorV3(landmarks), 60.0f / 52.0f);
    // The V4 factor needs the inner eye corners as well, since it measures between eye centres:
    // (10 + 20) / 2 = 15 and (40 + 50) / 2 = 45, which are 30 apart.
    landmarks[39] = {20, 20};
    landmarks[42] = {40, 20};
    // Eye centres (15, 20) and (45, 20).
    EXPECT_FLOAT_EQ(aligner.calculateRescaleFactorV4(landmarks), 100.0f / 30.0f);
    // The eye midpoint (30, 20) lands on the centre line, eyeVertical below the top.
    EXPECT_EQ(aligner.getAxisAlignedPaddedBBoxV3(landmarks, 2.0f), cv::Rect(30 - 64, 20 - 25, 128, 128));
    // A negative scale mirrors the box about the eye midpoint.
    EXPECT_EQ(aligner.getAxisAlignedPaddedBBoxV3(landmarks, -2.0f), cv::Rect(30 + 64, 20 + 25, -128, -128));
    // The box side shrinks as the scale grows, so zero would need an endless side, infinity would
    // leave none, and NaN gives no side at all.
    for (const float undefined : {0.0f, std::numeric_limits<float>::infinity(), std::nanf("")})
        EXPECT_THROW(aligner.getAxisAlignedPaddedBBoxV3(landmarks, undefined), std::runtime_error) << undefined;
}

TEST(FaceAligner, NegativeEyeDistancesStillGiveACrop) {
    const auto landmarks = syntheticFaceLandmarks({160, 140}, 110, 10.0f);
    const cv::Mat frame(320, 320, CV_8UC3, cv::Scalar::all(40));
    for (const AlignmentType type : {AlignmentType::RotationV3, AlignmentType::RotationV4}) {
        SCOPED_TRACE(static_cast<int>(type));
        // The V3 factor is taken from the eye to mouth distance and the V4 factor from the eye
        // centre distance. Both are made negative so that either type meets a mirrored box of
        // negative width and height, which must still end as a full crop.
        auto aligner = alignerWith([&](AlignerParameters& p) {
            p.alignmentType = type;
            p.eyeMouthVerticalDist = -60;
            p.eyeCentroidDist = -100;
        });
        cv::Mat aligned;
        ASSERT_TRUE(aligner.forwardAlign(frame, landmarks, aligned));
        EXPECT_EQ(aligned.size(), cv::Size(256, 256));
        EXPECT_EQ(aligner.roiCorners.size(), 4u);
    }
}

TEST(FaceAligner, ForwardAlignLevelsAndScalesTheFace) {
    constexpr float ROLL = 20.0f;
    const auto landmarks = syntheticFaceLandmarks({160, 140}, 110, ROLL);
    cv::Mat frame(320, 320, CV_8UC3, cv::Scalar::all(0));
    // A white dot on each landmark lets the warped picture itself show where that landmark went.
    for (const cv::Point& p : landmarks)
        cv::circle(frame, p, 2, cv::Scalar(255, 255, 255), cv::FILLED);
    for (const AlignmentType type : {AlignmentType::Rotation, AlignmentType::RotationV3, AlignmentType::RotationV4}) {
        SCOPED_TRACE(static_cast<int>(type));
        auto aligner = alignerWith([&](AlignerParameters& p) {
            p.alignmentType = type;
            p.stitchingType = StitchingType::ConvexHull;
        });
        cv::Mat aligned;
        ASSERT_TRUE(aligner.forwardAlign(frame, landmarks, aligned));
        EXPECT_EQ(aligned.size(), cv::Size(256, 256));
        EXPECT_EQ(aligner.alignedFace.size(), aligned.size());
        // The kept alignedFace has its own pixels, whereas originalImage shares those of the
        // frame, so writing to the frame afterwards also changes originalImage.
        EXPECT_NE(aligner.alignedFace.data, aligned.data);
        EXPECT_EQ(aligner.originalImage.data, frame.data);
        // Landmarks are whole pixels, so the measured roll can differ slightly from the one asked
        // for.
        EXPECT_NEAR(aligner.rotationAngle, ROLL, 1.0f);
        // Every landmark lands, through alignTransform, on its dot in the square.
        for (const cv::Point& p : landmarks) {
            // alignTransform starts from coordinates within the region, not the frame, hence the
            // subtraction of the region's top left corner.
            const cv::Point2d q = mapped(aligner.alignTransform, p - aligner.roi.tl());
            // This must be an assertion that stops the test, because the pixel reads below would
            // otherwise go outside the image.
            ASSERT_TRUE(cv::Rect(0, 0, 256, 256).contains(cv::Point(q)));
            // The threshold is well under 255 because resampling spreads a small dot into the
            // black around it.
            EXPECT_GT(aligned.at<cv::Vec3b>(cv::Point(q))[0], 100) << p;
            EXPECT_EQ(aligner.hullMask.at<std::uint8_t>(cv::Point(q)), 1) << p;
        }
        // The levelled eye line is horizontal.
        const cv::Point2d a = mapped(aligner.alignTransform, landmarks[36] - aligner.roi.tl());
        const cv::Point2d b = mapped(aligner.alignTransform, landmarks[45] - aligner.roi.tl());
        EXPECT_NEAR(a.y, b.y, 2.0);
        // Mask values are 0 and 1, not 0 and 255; the corner of the square lies outside the hull
        // of the face.
        EXPECT_EQ(aligner.hullMask.at<std::uint8_t>(0, 0), 0);
    }
}

TEST(FaceAligner, BordersAndPadsOfASquareLeavingTheFrame) {
    // The face near the top edge: the square reaches above the frame.
    const auto landmarks = syntheticFaceLandmarks({160, 60}, 110);
    const cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(30, 60, 90));
    for (const AlignmentType type : {AlignmentType::Rotation, AlignmentType::CelebAHQ}) {
        auto aligner = alignerWith([&](AlignerParameters& p) { p.alignmentType = type; });
        cv::Mat aligned;
        ASSERT_TRUE(aligner.forwardAlign(frame, landmarks, aligned));
        // Makes sure that the square really leaves the frame, so that the colour checked below
        // comes from padding. A region starting at y = -12, for instance, must give a top pad of
        // 12.
        ASSERT_GT(aligner.padTop, 0);
        EXPECT_EQ(aligner.padTop, -aligner.roi.y);
        EXPECT_EQ(aligner.padLeft, 0);
        // Row 1, column 128 is the top middle of the crop, inside the padded strip.
        const cv::Vec3b top = aligned.at<cv::Vec3b>(1, 128);
        if (type == AlignmentType::Rotation)
            EXPECT_EQ(top, cv::Vec3b(128, 128, 128));
        else
            EXPECT_EQ(top, cv::Vec3b(30, 60, 90));  // mirrored frame rows
    }
    // A square ending exactly on the last row gets one row of bottom pad.
    VLDuvaZezovAlignImage probe;
    const auto centred = syntheticFaceLandmarks({160, 120}, 60);
    // The region follows from the landmarks alone, so a probe can find it before a frame of
    // matching height is made.
    probe.calculateROIandRotationAngle(centred);
    for (const int extra : {0, 1}) {
        VLDuvaZezovAlignImage aligner;
        // With extra 0 the last row of the region is the last row of the frame and padBottom is 1;
        // one spare row brings it to 0.
        const cv::Mat tight(probe.roi.y + probe.roi.height + extra, 320, CV_8UC3, cv::Scalar::all(0));
        cv::Mat aligned;
        ASSERT_TRUE(aligner.forwardAlign(tight, centred, aligned));
        EXPECT_EQ(aligner.padBottom, 1 - extra);
    }
}

TEST(FaceAligner, StrongReductionAveragesBeforeTheWarp) {
    // A face size whose square has an even side, so that half of it is exact.
    std::vector<cv::Point> landmarks;
    int side = 1;
    // The side starts odd just to enter the loop. The loop ends with the landmarks of the first
    // face whose side is even, and these are used below.
    for (float size = 200; side % 2; ++size) {
        VLDuvaZezovAlignImage probe;
        landmarks = syntheticFaceLandmarks({300, 300}, size);
        probe.calculateROIandRotationAngle(landmarks);
        side = probe.roi.width - 1;
    }
    // Rows alternate between black and white, the finest pattern possible. Averaging pairs of rows
    // turns it into even grey, while plain sampling leaves strong contrast.
    cv::Mat stripes(600, 600, CV_8UC3);
    for (int y = 0; y < stripes.rows; ++y)
        stripes.row(y).setTo(cv::Scalar::all(y % 2 ? 255 : 0));
    struct Case {
        int targetSize;
        bool averaged;
    };
    // The two targets lie on either side of the switch to averaging. For a side of 310 they are
    // 155, exactly half, and 158 + 1 = 159, about 0.513 of the side.
    const Case cases[] = {{side / 2, true}, {static_cast<int>(side * 0.51) + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.targetSize);
        auto aligner = alignerWith([&](AlignerParameters& p) { p.targetSize = c.targetSize; });
        cv::Mat aligned;
        ASSERT_TRUE(aligner.forwardAlign(stripes, landmarks, aligned));
        cv::Scalar mean, deviation;
        // Measuring just the middle half of the crop keeps its borders out of the deviation.
        cv::meanStdDev(aligned(cv::Rect(c.targetSize / 4, c.targetSize / 4, c.targetSize / 2, c.targetSize / 2)), mean,
                       deviation);
        if (c.averaged)
            EXPECT_LT(deviation[0], 10.0);
        else
            EXPECT_GT(deviation[0], 40.0);
    }
}

TEST(FaceAligner, UnusableLandmarksAndSettingsAreRefused) {
    const auto face = syntheticFaceLandmarks({160, 120}, 80);
    const auto first = [&](std::size_t n) { return std::vector<cv::Point>(face.begin(), face.begin() + long(n)); };
    // With all eye points on one spot the distance between eye centres is zero, so no V4 scale
    // exists.
    std::vector<cv::Point> sameEyes = face;
    for (int i = 36; i < 48; ++i)
        sameEyes[i] = {160, 100};
    // Mouth height trunc(18 * Y / 19) on the eye line.
    std::vector<cv::Point> flatMouth = face;
    // The height is 19/18 of the eye height rounded up, so that the truncated mean falls back on
    // the eye line. For eyes at 100 it is 1917 / 18 = 106, and 18 * 106 / 19 truncates to 100,
    // leaving no distance to scale by.
    for (int i = 48; i <= 65; ++i)
        flatMouth[i] = {160 + i - 56, (face[36].y * 19 + 17) / 18};
    struct Case {
        AlignmentType type;
        float paddingPct;
        std::vector<cv::Point> landmarks;
        const char* message;  // null: std::out_of_range
    };
    // Too few points are reported differently by type: CelebAHQ and Rotation name the count,
    // RotationV3 and RotationV4 give std::out_of_range. A prefix of 65 ends at index 64, just
    // short of mouth point 65. A padding of 0.5 on either side would leave the face no room.
    const Case cases[] = {
        {AlignmentType::CelebAHQ, 0.2f, first(47), "Insufficient amount of landmarks - 47"},
        {AlignmentType::CelebAHQ, 0.2f, first(50), "Insufficient amount of landmarks - 50"},
        {AlignmentType::Rotation, 0.2f, first(40), "Insufficient amount of landmarks - 40"},
        {AlignmentType::RotationV3, 0.2f, first(65), nullptr},
        {AlignmentType::RotationV3, 0.2f, first(40), nullptr},
        {AlignmentType::RotationV4, 0.2f, first(45), nullptr},
        {AlignmentType::RotationV4, 0.2f, sameEyes, "invalid aligner geometry"},
        {AlignmentType::Rotation, 0.5f, face, "invalid aligner geometry"},
        {AlignmentType::RotationV3, 0.2f, flatMouth, "invalid aligner geometry"},
        {static_cast<AlignmentType>(7), 0.2f, face, "invalid aligner geometry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto aligner = alignerWith([&](AlignerParameters& p) {
            p.alignmentType = c.type;
            p.paddingPct = c.paddingPct;
        });
        cv::Mat aligned;
        const cv::Mat frame(240, 320, CV_8UC3, cv::Scalar::all(0));
        // std::out_of_range is a logic_error, which the runtime_error handler below would not
        // catch, so these cases are checked apart.
        if (!c.message) {
            EXPECT_THROW(aligner.forwardAlign(frame, c.landmarks, aligned), std::out_of_range);
            continue;
        }
        try {
            aligner.forwardAlign(frame, c.landmarks, aligned);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }

    // A face wholly outside the frame is skipped.
    VLDuvaZezovAlignImage aligner;
    // The output starts with pixels in it to show that a skipped face clears the old content.
    cv::Mat aligned(4, 4, CV_8UC3);
    EXPECT_FALSE(aligner.forwardAlign(cv::Mat(240, 320, CV_8UC3), syntheticFaceLandmarks({900, 900}, 80), aligned));
    EXPECT_TRUE(aligned.empty());
}

}  // namespace
