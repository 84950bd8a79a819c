// The detectors' shared geometry: truncation and rounding rules, clamped
// crops, the cosine guard, segment intersections and the debug view copy.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <vector>

#include "quorscan/detect/GeometryUtils.h"

namespace quorscan {
namespace {

TEST(GeometryUtils, CentroidTruncatesTowardZeroAndFallsBackToTheMean) {
    struct Case {
        std::vector<cv::Point> points;
        cv::Point centre;
    };
    const Case cases[] = {
        // A 21 x 6 rectangle from (0, 0): centroid (10.5, 3) -> (10, 3).
        {{{0, 0}, {21, 0}, {21, 6}, {0, 6}}, {10, 3}},
        // Centroid (-0.5, 2): truncation gives 0, not -1.
        {{{-3, 0}, {2, 0}, {2, 4}, {-3, 4}}, {0, 2}},
        // No area: the mean of the points instead of a division by zero.
        {{{0, 0}, {4, 4}, {8, 8}}, {4, 4}},
        {{{7, -3}}, {7, -3}},
        {{}, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findCenter(c.points), c.centre) << c.points.size();
    }
}

TEST(GeometryUtils, ScalingOfRectanglesAndPoints) {
    cv::Rect rect(-4, 6, 10, 3);
    scaleRect(rect, 0.5);
    EXPECT_EQ(rect, cv::Rect(0, 3, 5, 1));

    struct Case {
        cv::Point in;
        double factor;
        cv::Rect region;
        cv::Point out;
    };
    const Case cases[] = {
        {{5, 7}, 0.5, {1, 1, 10, 10}, {1, 3}},  // 2.5 -> 2 and 3.5 -> 4: ties to even
        {{3, 11}, 0.5, {0, 0, 1, 1}, {2, 6}},   // 1.5 -> 2, 5.5 -> 6
        {{10, 10}, 2.0, {5, 30, 1, 1}, {15, -10}},
    };
    for (const Case& c : cases) {
        cv::Point p = c.in;
        scalePoint(p, c.factor, c.region);
        EXPECT_EQ(p, c.out) << c.in;
    }
}

TEST(GeometryUtils, SafeCropClampsSharesPixelsAndEmptiesOutsideCrops) {
    cv::Mat image(80, 100, CV_8UC1, cv::Scalar(0));
    struct Case {
        cv::Rect in;
        cv::Size size;  // width x height of the crop; 0 x 0 for empty
        cv::Point origin;
    };
    const Case cases[] = {
        {{-5, 10, 20, 200}, {20, 70}, {0, 10}}, {{90, 0, 20, 10}, {10, 10}, {90, 0}},
        {{100, 0, 20, 10}, {0, 0}, {0, 0}},     {{150, 0, 20, 10}, {0, 0}, {0, 0}},  // origin past the right edge
        {{0, 95, 20, 10}, {0, 0}, {0, 0}},                                           // past the bottom edge
        {{10, 10, -4, 5}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        const cv::Mat crop = safeCropImage(image, c.in);
        EXPECT_EQ(crop.size(), c.size) << c.in;
        if (!crop.empty()) {
            EXPECT_EQ(crop.data, image.ptr<uchar>(c.origin.y, c.origin.x)) << c.in;
        }
    }
    cv::Mat crop = safeCropImage(image, {10, 10, 5, 5});
    crop.setTo(9);
    EXPECT_EQ(image.at<uchar>(12, 12), 9);
}

TEST(GeometryUtils, CosineAtVertexAndSquaredDistance) {
    struct Case {
        cv::Point p1, p2, vertex;
        double cosine;
    };
    const Case cases[] = {
        {{5, 5}, {9, 1}, {5, 5}, 0.0},    // a ray of length 0
        {{4, 0}, {0, 3}, {0, 0}, 0.0},    // right angle
        {{4, 0}, {-2, 0}, {0, 0}, -1.0},  // straight continuation
        {{3, 3}, {5, 0}, {0, 0}, std::sqrt(0.5)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(angle(c.p1, c.p2, c.vertex), c.cosine, 1e-9) << c.p1 << c.p2 << c.vertex;
    }
    EXPECT_EQ(distance2({1, 2}, {4, 6}), 25.0);
    // Far intersection points do not overflow.
    EXPECT_EQ(distance2({-2000000000, 0}, {2000000000, 0}), 1.6e19);
}

TEST(GeometryUtils, SegmentIntersectionAndParallelism) {
    struct Case {
        cv::Vec4i a, b;
        bool parallel;
        cv::Point2f at;
    };
    const Case cases[] = {
        {{3, 0, 3, 10}, {0, 0, 10, 10}, false, {3.0F, 3.0F}},
        {{0, 0, 10, 10}, {3, 0, 3, 10}, false, {3.0F, 3.0F}},
        {{0, 0, 10, 0}, {0, 10, 10, 0}, false, {10.0F, 0.0F}},
        {{0, 2, 10, 2}, {5, -3, 5, 8}, false, {5.0F, 2.0F}},
        {{0, 0, 2, 4}, {1, 1, 2, 3}, true, {}},
        {{0, 0, 4, 0}, {1, 5, 7, 5}, true, {}},
        {{0, 0, 2, 4}, {0, 0, 4, 2}, false, {0.0F, 0.0F}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isParallel(c.a, c.b), c.parallel) << c.a << c.b;
        if (!c.parallel) {
            const cv::Point2f p = computeIntersect(c.a, c.b);
            EXPECT_FLOAT_EQ(p.x, c.at.x) << c.a << c.b;
            EXPECT_FLOAT_EQ(p.y, c.at.y) << c.a << c.b;
        }
    }
    // Parallel, non-vertical: no finite meeting point.
    const cv::Point2f p = computeIntersect({0, 0, 4, 0}, {1, 5, 7, 5});
    EXPECT_FALSE(std::isfinite(p.x));
}

TEST(GeometryUtils, HalvingTruncatesAndRefusesVanishingSides) {
    const cv::Mat image(5, 7, CV_8UC3, cv::Scalar(10, 20, 30));
    const cv::Mat half = scaleToHalfSize(image);
    EXPECT_EQ(half.size(), cv::Size(3, 2));
    EXPECT_EQ(half.type(), image.type());
    EXPECT_EQ(half.at<cv::Vec3b>(1, 2), cv::Vec3b(10, 20, 30));
    EXPECT_TRUE(scaleToHalfSize(cv::Mat(1, 9, CV_8UC1, cv::Scalar(0))).empty());
    EXPECT_TRUE(scaleToHalfSize(cv::Mat()).empty());
}

TEST(GeometryUtils, DebugViewIsADeepCopyAndOnlyWhenAsked) {
    cv::Mat frame(4, 4, CV_8UC1, cv::Scalar(7));
    ScannerViewData view;
    view.ghostFound = true;
    renderDebugCameraView(frame, view, false);
    EXPECT_FALSE(view.debugCameraViewRendered);
    EXPECT_TRUE(view.ghostFound);
    EXPECT_TRUE(view.debugCameraView.empty());

    renderDebugCameraView(frame, view, true);
    frame.setTo(99);
    ASSERT_TRUE(view.debugCameraViewRendered);
    EXPECT_EQ(view.debugCameraView.at<uchar>(2, 2), 7);
    EXPECT_TRUE(view.ghostFound);
}

TEST(GeometryUtils, DrawingMarksTheClosedPolygon) {
    cv::Mat image(60, 60, CV_8UC1, cv::Scalar(0));
    drawBoundingBox({}, cv::Scalar(255), image);
    EXPECT_EQ(cv::countNonZero(image), 0);
    drawBoundingBox({{30, 30}}, cv::Scalar(255), image);
    EXPECT_EQ(image.at<uchar>(30, 30), 255);
    EXPECT_EQ(image.at<uchar>(30, 45), 0);

    image.setTo(0);
    drawBoundingBox({{10, 10}, {50, 10}, {50, 50}}, cv::Scalar(255), image);
    EXPECT_EQ(image.at<uchar>(30, 30), 255);  // on the closing side (50,50)-(10,10)
    EXPECT_EQ(image.at<uchar>(10, 30), 255);
    EXPECT_EQ(image.at<uchar>(40, 20), 0);

    image.setTo(0);
    drawContour({{10, 10}, {50, 10}, {50, 50}, {10, 50}}, cv::Scalar(200), image);
    EXPECT_EQ(image.at<uchar>(30, 10), 200);
    EXPECT_EQ(image.at<uchar>(30, 30), 0);  // outline only
}

}  // namespace
}  // namespace quorscan
