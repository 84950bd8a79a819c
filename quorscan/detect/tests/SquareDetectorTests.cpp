// The square detector (shape tests, scales, least area) and the
// white-background emblem test with its contour utilities.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "quorscan/Quorcode10x10.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/detect/ScanUtils.h"
#include "quorscan/detect/SquareDetector.h"
#include "quorscan/detect/WhiteBackgroundGhostDetector.h"

namespace quorscan {
namespace {

// Dense outline through the corners, as a contour would be.
std::vector<cv::Point> outline(const std::vector<cv::Point2d>& corners) {
    std::vector<cv::Point> out;
    for (size_t i = 0; i < corners.size(); ++i) {
        const cv::Point2d a = corners[i];
        const cv::Point2d b = corners[(i + 1) % corners.size()];
        for (int k = 0; k < 30; ++k) {
            const cv::Point2d p = a + (b - a) * (k / 30.0);
            out.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
        }
    }
    return out;
}

TEST(SquareDetector, ShapeTests) {
    struct Case {
        const char* name;
        std::vector<cv::Point2d> corners;
        bool square;
    };
    const Case cases[] = {
        {"square", {{10, 10}, {110, 10}, {110, 110}, {10, 110}}, true},
        {"100 x 160", {{10, 10}, {110, 10}, {110, 170}, {10, 170}}, true},
        {"100 x 200", {{10, 10}, {110, 10}, {110, 210}, {10, 210}}, false},
        // Rhombi whose corners have cosines of 0.25 and 0.35 (the bound is 0.3).
        {"rhombus, cosines 0.25", {{150, 10}, {266, 100}, {150, 190}, {34, 100}}, true},
        {"rhombus, cosines 0.35", {{150, 10}, {280, 100}, {150, 190}, {20, 100}}, false},
        {"narrow rhombus", {{100, 10}, {140, 100}, {100, 190}, {60, 100}}, false},
        {"triangle", {{10, 10}, {110, 10}, {60, 100}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SquareDetector::isSquare(outline(c.corners)), c.square) << c.name;
    }
    EXPECT_FALSE(SquareDetector::isSquare({}));
    EXPECT_FALSE(SquareDetector::isSquare({{5, 5}, {5, 5}, {5, 5}, {5, 5}}));
}

cv::Mat frameWithSquare(int columns, int rows, cv::Rect square) {
    cv::Mat frame(rows, columns, CV_8UC1, cv::Scalar(220));
    cv::rectangle(frame, square, cv::Scalar(20), 6);
    return frame;
}

TEST(SquareDetector, MultiscaleReportsInFullImageCoordinates) {
    Quorcode10x10 code;
    EXPECT_TRUE(SquareDetector::searchFrameMultiscale(frameWithSquare(200, 150, {50, 40, 80, 80}), &code).empty());
    struct Case {
        int columns;
        int rows;
        cv::Rect square;
    };
    const Case cases[] = {{640, 360, {200, 80, 200, 200}}, {1280, 720, {400, 160, 400, 400}}};
    size_t previous = 0;
    for (const Case& c : cases) {
        const auto squares = SquareDetector::searchFrameMultiscale(frameWithSquare(c.columns, c.rows, c.square), &code);
        ASSERT_FALSE(squares.empty()) << c.columns;
        EXPECT_GT(squares.size(), previous) << "one more scale searched at " << c.columns;
        previous = squares.size();
        for (const auto& quad : squares) {
            ASSERT_EQ(quad.size(), 4U);
            const cv::Rect r = cv::boundingRect(quad);
            // Within the outline's width plus the 5 % growth of the fitter.
            EXPECT_NEAR(r.x + r.width / 2.0, c.square.x + c.square.width / 2.0, 8) << c.columns;
            EXPECT_NEAR(r.y + r.height / 2.0, c.square.y + c.square.height / 2.0, 8) << c.columns;
            EXPECT_NEAR(r.width, c.square.width, 0.12 * c.square.width) << c.columns;
        }
    }
    // The old fitter of the 18x18 variant finds the same square.
    Quorcode18x18 old;
    EXPECT_FALSE(SquareDetector::searchFrameMultiscale(frameWithSquare(640, 360, {200, 80, 200, 200}), &old).empty());
    // A square over half the image is skipped; so is one below the least area
    // (640 at scale 0.8, 360 at 0.6: this outline gives about 480).
    EXPECT_TRUE(SquareDetector::searchFrameMultiscale(frameWithSquare(640, 360, {10, 5, 600, 340}), &code).empty());
    scaleParameters(0.0);  // the search sets its own least area
    EXPECT_TRUE(SquareDetector::searchFrameMultiscale(frameWithSquare(640, 360, {300, 150, 16, 16}), &code).empty());
    EXPECT_EQ(minSquareSize, 640);
    EXPECT_FALSE(SquareDetector::searchFrameMultiscale(frameWithSquare(640, 360, {300, 150, 16, 16}), &old).empty());
    scaleParameters(0.0);  // an empty image too
    EXPECT_TRUE(SquareDetector::searchFrameMultiscale(cv::Mat(), &code).empty());
    EXPECT_EQ(minSquareSize, 640);
    EXPECT_TRUE(SquareDetector::searchFrameMultiscale(cv::Mat(315, 560, CV_8UC1, cv::Scalar(0)), &code).empty());
}

TEST(ScanUtils, LeastAreaAndResize) {
    scaleParameters(0.6);
    EXPECT_EQ(minSquareSize, 360);
    scaleParameters(0.8);
    EXPECT_EQ(minSquareSize, 640);
    struct Case {
        cv::Size in;
        cv::Size out;
    };
    const Case cases[] = {{{640, 480}, {20, 15}}, {{480, 640}, {15, 20}}, {{30, 30}, {20, 20}}, {{900, 10}, {0, 0}}};
    for (const Case& c : cases) {
        cv::Mat out;
        resize(cv::Mat(c.in, CV_8UC1, cv::Scalar(1)), out, 20);
        EXPECT_EQ(out.size(), c.out) << c.in;
    }
    cv::Mat kept(3, 3, CV_8UC1, cv::Scalar(7));
    resize(cv::Mat(640, 480, CV_8UC1), kept, 20);
    EXPECT_EQ(kept.size(), cv::Size(3, 3));
    cv::Mat none;
    resize(cv::Mat(), none, 20);
    EXPECT_TRUE(none.empty());
    // A side of 0 sizes nothing; a negative one is cv::resize's error.
    resize(cv::Mat(640, 480, CV_8UC1), none, 0);
    EXPECT_TRUE(none.empty());
    EXPECT_THROW(resize(cv::Mat(640, 480, CV_8UC1), none, -5), cv::Exception);
}

// A contour record built by hand: index, parent and point count per entry.
CandidateContourData tree(const std::vector<std::pair<int, int>>& parentAndPoints, int ghost) {
    CandidateContourData data;
    data.ghostIndex = ghost;
    const int n = static_cast<int>(parentAndPoints.size());
    data.hierarchy.assign(static_cast<size_t>(n), cv::Vec4i(-1, -1, -1, -1));
    for (int i = 0; i < n; ++i) {
        data.contours.emplace_back(static_cast<size_t>(parentAndPoints[i].second), cv::Point(1, 1));
        const int parent = parentAndPoints[i].first;
        data.hierarchy[i][3] = parent;
        if (parent < 0) {
            continue;
        }
        int* link = &data.hierarchy[parent][2];
        int prev = -1;
        while (*link >= 0) {
            prev = *link;
            link = &data.hierarchy[*link][0];
        }
        *link = i;
        data.hierarchy[i][1] = prev;
    }
    return data;
}

TEST(WhiteBackgroundGhost, InnerContourAndTheContourTest) {
    const ContourDetectionMethod method;
    const WhiteBackgroundGhostDetector detector;
    // 0 emblem, 1 inner, 2 and 3 inner's children (3 the largest), 4.. under 3.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> nodes;
        int inner;
        bool white;
    };
    const Case cases[] = {
        {"no grandchildren", {{-1, 300}, {0, 150}, {1, 40}, {1, 90}}, 1, true},
        {"50-point grandchildren", {{-1, 300}, {0, 150}, {1, 40}, {1, 90}, {3, 50}, {3, 20}}, 1, true},
        {"a 51-point grandchild", {{-1, 300}, {0, 150}, {1, 40}, {1, 90}, {3, 20}, {3, 51}}, 1, false},
        {"under the smaller child only", {{-1, 300}, {0, 150}, {1, 40}, {1, 90}, {2, 60}}, 1, true},
        {"inner has no children", {{-1, 300}, {0, 150}}, 1, false},
        {"inner of 99 points", {{-1, 300}, {0, 99}, {1, 40}}, -1, false},
        {"inner of 100 points", {{-1, 300}, {0, 100}, {1, 40}}, 1, true},
        {"two children", {{-1, 300}, {0, 150}, {0, 150}, {1, 40}}, -1, false},
        {"no children", {{-1, 300}}, -1, false},
    };
    for (const Case& c : cases) {
        const CandidateContourData data = tree(c.nodes, 0);
        EXPECT_EQ(WhiteBackgroundGhostDetector::findInnerGhostContour(data), c.inner) << c.name;
        EXPECT_EQ(detector.hasWhiteBackgroundGhost(method, cv::Mat(), cv::Mat(), data), c.white) << c.name;
    }
    EXPECT_EQ(findLargestChildContour(1, tree({{-1, 300}, {0, 150}, {1, 40}, {1, 90}, {1, 90}}, 0)), 3);
    EXPECT_EQ(findLargestChildContour(1, tree({{-1, 300}, {0, 150}, {1, 0}}, 0)), -1);
    EXPECT_EQ(findLargestChildContour(7, tree({{-1, 300}}, 0)), -1);
    CandidateContourData noGhost = tree({{-1, 300}, {0, 150}}, -1);
    EXPECT_EQ(WhiteBackgroundGhostDetector::findInnerGhostContour(noGhost), -1);
}

// Sampling on the grey frame: dark share inside the emblem's inner contour.
class GreySampling : public ContourDetectionMethod {
public:
    double sampleAt(int row, int column, const cv::Mat& samples) const override {
        return samples.at<uchar>(row, column);
    }
    bool useSampling() const override { return true; }
};

TEST(WhiteBackgroundGhost, SamplingCountsDarkShareInsideTheInnerContour) {
    // Emblem 40..160 with its inner contour 42..158 (outside it the copy
    // reads 0, dark); dark blots inside make it fail.
    const auto run = [](int blots) {
        cv::Mat grey(200, 200, CV_8UC1, cv::Scalar(255));
        for (int k = 0; k < blots; ++k) {
            cv::rectangle(grey, {60 + 25 * k, 60, 20, 80}, cv::Scalar(0), cv::FILLED);
        }
        CandidateContourData data = tree({{-1, 0}, {0, 0}}, 0);
        data.contours[0] = outline({{40, 40}, {160, 40}, {160, 160}, {40, 160}});
        data.contours[1] = outline({{42, 42}, {158, 42}, {158, 158}, {42, 158}});
        return WhiteBackgroundGhostDetector().hasWhiteBackgroundGhost(GreySampling(), grey, cv::Mat(), data);
    };
    EXPECT_TRUE(run(0));
    EXPECT_FALSE(run(2));
}

// The crop of the emblem's box is OpenCV's: a box the grey frame does not
// hold (none at all when the frame is empty) raises its error.
TEST(WhiteBackgroundGhost, SamplingBeyondTheFrameRaisesOpenCvsError) {
    CandidateContourData data = tree({{-1, 0}, {0, 0}}, 0);
    data.contours[0] = outline({{40, 40}, {160, 40}, {160, 160}, {40, 160}});
    data.contours[1] = outline({{42, 42}, {158, 42}, {158, 158}, {42, 158}});
    const WhiteBackgroundGhostDetector detector;
    for (const cv::Mat& grey : {cv::Mat(), cv::Mat(100, 200, CV_8UC1, cv::Scalar(255))}) {
        EXPECT_THROW(detector.hasWhiteBackgroundGhost(GreySampling(), grey, cv::Mat(), data), cv::Exception)
            << grey.size();
    }
}

}  // namespace
}  // namespace quorscan
