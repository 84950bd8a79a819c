// Quadrilateral fitting: side segments and their intersections, the
// longest-sides fitter (grown 5 %) and the least-area edge removal.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "quorscan/detect/ContourSimplifier.h"
#include "quorscan/detect/LineSegment.h"

namespace quorscan {
namespace {

std::vector<cv::Point> sorted(std::vector<cv::Point> points) {
    std::sort(points.begin(), points.end(),
              [](const cv::Point& a, const cv::Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return points;
}

// A dense contour along the polygon's sides, as findContours would give it.
std::vector<cv::Point> densify(const std::vector<cv::Point2d>& corners, double jitter, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-jitter, jitter);
    std::vector<cv::Point> out;
    for (size_t i = 0; i < corners.size(); ++i) {
        const cv::Point2d a = corners[i];
        const cv::Point2d b = corners[(i + 1) % corners.size()];
        for (int k = 0; k < 40; ++k) {
            const cv::Point2d p = a + (b - a) * (k / 40.0);
            out.emplace_back(static_cast<int>(std::lround(p.x + noise(random))),
                             static_cast<int>(std::lround(p.y + noise(random))));
        }
    }
    return out;
}

TEST(LineSegments, SidesLengthsAndIntersections) {
    const std::vector<LineSegment> single = contourToLineSegments({{4, 5}});
    ASSERT_EQ(single.size(), 1U);
    EXPECT_EQ(single[0].start, cv::Point(4, 5));
    EXPECT_EQ(single[0].end, cv::Point(4, 5));
    EXPECT_TRUE(contourToLineSegments({}).empty());
    const std::vector<LineSegment> tri = contourToLineSegments({{0, 0}, {10, 0}, {0, 5}});
    ASSERT_EQ(tri.size(), 3U);
    EXPECT_EQ(tri[2].start, cv::Point(0, 5));
    EXPECT_EQ(tri[2].end, cv::Point(0, 0));

    const std::vector<LineSegment> six = {{{0, 0}, {1, 0}}, {{0, 0}, {9, 0}}, {{0, 0}, {0, 3}},
                                          {{0, 0}, {7, 7}}, {{0, 0}, {2, 0}}, {{5, 5}, {5, 13}}};
    EXPECT_TRUE(lineLengthComparator(six[1], six[0]));
    EXPECT_FALSE(lineLengthComparator(six[0], six[1]));
    EXPECT_FALSE(lineLengthComparator(six[0], six[0]));
    const std::vector<LineSegment> four = getFourLongestLineSegments(six);
    ASSERT_EQ(four.size(), 4U);
    EXPECT_EQ(four[0].end, cv::Point(7, 7));
    EXPECT_EQ(four[1].end, cv::Point(9, 0));
    EXPECT_EQ(four[2].end, cv::Point(5, 13));
    EXPECT_EQ(four[3].end, cv::Point(0, 3));
    EXPECT_EQ(getFourLongestLineSegments({six[0], six[1]}).size(), 2U);

    struct Case {
        LineSegment a, b;
        bool meets;
        cv::Point at;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 0}}, {{3, -5}, {3, 5}}, true, {3, 0}},
        {{{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}, true, {5, 5}},
        {{{0, 0}, {4, 3}}, {{10, 0}, {10, 1}}, true, {10, 7}},      // 7.5 truncated
        {{{0, 0}, {-4, 3}}, {{-10, 0}, {-10, 1}}, true, {-10, 7}},  // -7.5 toward zero
        {{{0, 0}, {10, 0}}, {{0, 3}, {7, 3}}, false, {}},
        {{{0, 0}, {0, 0}}, {{0, 3}, {7, 3}}, false, {}},  // a point has no direction
        // Nearly parallel: they meet about 1e11 away, beyond what an int holds.
        {{{0, 0}, {100000, 1}}, {{0, 10}, {99999, 11}}, false, {}},
    };
    for (const Case& c : cases) {
        cv::Point out(-99, -99);
        EXPECT_EQ(calculateIntersection(c.a, c.b, out), c.meets) << c.a.start << c.a.end << c.b.start << c.b.end;
        EXPECT_EQ(out, c.meets ? c.at : cv::Point(-99, -99)) << c.a.start << c.a.end << c.b.start << c.b.end;
    }
    EXPECT_EQ(pointToF({-3, 8}), cv::Point2f(-3.0F, 8.0F));
}

TEST(LineSegments, FourCornersAreTheNearestIntersectionsInHullOrder) {
    // A square's sides, plus far intersections from a trapezoid's legs.
    const std::vector<LineSegment> square = {
        {{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{10, 10}, {0, 10}}, {{0, 10}, {0, 0}}};
    EXPECT_EQ(sorted(computeFourCorners(square, {5, 5})), sorted({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    const std::vector<LineSegment> trapezoid = {
        {{0, 0}, {20, 0}}, {{20, 0}, {18, 10}}, {{18, 10}, {2, 10}}, {{2, 10}, {0, 0}}};
    EXPECT_EQ(sorted(computeFourCorners(trapezoid, {10, 5})), sorted({{0, 0}, {20, 0}, {18, 10}, {2, 10}}));
    // Fewer sides give fewer corners, none gives none.
    EXPECT_EQ(computeFourCorners({square[0], square[1], square[2]}, {5, 5}).size(), 2U);
    EXPECT_TRUE(computeFourCorners({square[0], square[2]}, {5, 5}).empty());
}

TEST(QuadrilateralFit, LongestSidesFitterGrowsTheQuadrilateral) {
    std::vector<cv::Point> quad;
    ASSERT_TRUE(
        ContourSimplifier::findBoundingQuadrilateral(densify({{0, 0}, {200, 0}, {200, 100}, {0, 100}}, 0, 1), quad));
    // Centroid (100, 50); -52.5 and 52.5 round to even.
    EXPECT_EQ(sorted(quad), sorted({{-5, -2}, {205, -2}, {205, 102}, {-5, 102}}));

    // A tilted square with cut corners: the sides' lines still meet at
    // the true corners, pushed out 5 %.
    const double a = 0.4;
    std::vector<cv::Point2d> octagon;
    const cv::Point2d c(300, 300);
    for (int k = 0; k < 4; ++k) {
        const double t = a + k * CV_PI / 2;
        const cv::Point2d u(std::cos(t), std::sin(t));
        const cv::Point2d v(-u.y, u.x);
        octagon.push_back(c + u * 120 + v * 110);
        octagon.push_back(c + u * 110 + v * 120);
    }
    std::vector<cv::Point> contour = densify(octagon, 0.0, 7);
    std::rotate(contour.begin(), contour.begin() + 1, contour.end());
    ASSERT_TRUE(ContourSimplifier::findBoundingQuadrilateral(contour, quad));
    ASSERT_EQ(quad.size(), 4U);
    for (int k = 0; k < 4; ++k) {
        const double t = a + k * CV_PI / 2;
        const cv::Point2d corner = c + cv::Point2d(std::cos(t) - std::sin(t), std::sin(t) + std::cos(t)) * 126.0;
        const double nearest =
            std::min({cv::norm(cv::Point2d(quad[0]) - corner), cv::norm(cv::Point2d(quad[1]) - corner),
                      cv::norm(cv::Point2d(quad[2]) - corner), cv::norm(cv::Point2d(quad[3]) - corner)});
        EXPECT_LT(nearest, 3.0) << corner;  // ungrown corners would be 8 px in
    }

    // A quadrilateral whose sides meet nearest the centroid in four points, one
    // of them inside the other three's triangle: three corners come back.
    quad.clear();
    ASSERT_TRUE(ContourSimplifier::findBoundingQuadrilateral({{20, 10}, {100, 10}, {110, 90}, {70, 200}}, quad));
    EXPECT_EQ(quad.size(), 3U);
}

TEST(QuadrilateralFit, LongestSidesFitterRefusesWhatIsNoQuadrilateral) {
    // A regular 22-gon: each vertex stands further off its neighbours' chord
    // than the simplification tolerance, so all 22 stay.
    std::vector<cv::Point> polygon22;
    for (int k = 0; k < 22; ++k) {
        polygon22.emplace_back(static_cast<int>(std::lround(500 + 400 * std::cos(k * CV_PI / 11))),
                               static_cast<int>(std::lround(500 + 400 * std::sin(k * CV_PI / 11))));
    }
    const std::vector<cv::Point> untouched = {{1, 2}};
    struct Case {
        const char* name;
        std::vector<cv::Point> contour;
    };
    const Case cases[] = {
        {"triangle", densify({{0, 0}, {100, 0}, {50, 80}}, 0, 1)},
        {"22 vertices", polygon22},
        {"collinear", {{0, 0}, {5, 5}, {10, 10}, {20, 20}}},
        {"single point", {{3, 3}}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        std::vector<cv::Point> quad = untouched;
        EXPECT_FALSE(ContourSimplifier::findBoundingQuadrilateral(c.contour, quad)) << c.name;
        EXPECT_EQ(quad, untouched) << c.name;
    }
}

TEST(QuadrilateralFit, LeastAreaRemovalRecoversTheSquareOfCutCorners) {
    // Corners cut by different amounts; each removal restores a corner.
    std::vector<cv::Point> cut = {{10, 0}, {190, 0}, {200, 4}, {200, 170}, {170, 200}, {25, 200}, {0, 175}, {0, 10}};
    ContourSimplifierOld fitter;
    EXPECT_EQ(sorted(fitter.findBoundingQuadrilateral(cut)), sorted({{0, 0}, {200, 0}, {200, 200}, {0, 200}}));

    // The removal that adds the least area goes first: the 4 x 10 cut.
    ContourSimplifierOld step;
    const std::vector<cv::Point> seven = step.simplifyContour(cut);
    ASSERT_EQ(seven.size(), 7U);
    EXPECT_NE(std::find(seven.begin(), seven.end(), cv::Point(200, 0)), seven.end());
    EXPECT_NEAR(cv::contourArea(seven) - cv::contourArea(cut), 20.0, 0.5);

    // A hexagon: the quadrilateral contains it and is convex.
    std::vector<cv::Point> hexagon;
    for (int k = 0; k < 6; ++k) {
        hexagon.emplace_back(static_cast<int>(std::lround(100 + 80 * std::cos(k * CV_PI / 3 + 0.1))),
                             static_cast<int>(std::lround(100 + 80 * std::sin(k * CV_PI / 3 + 0.1))));
    }
    ContourSimplifierOld hexFitter;
    const std::vector<cv::Point> quad = hexFitter.findBoundingQuadrilateral(hexagon);
    ASSERT_EQ(quad.size(), 4U);
    EXPECT_TRUE(cv::isContourConvex(quad));
    for (const cv::Point& p : hexagon) {
        EXPECT_GE(cv::pointPolygonTest(quad, cv::Point2f(p), true), -1.0) << p;
    }
}

TEST(QuadrilateralFit, LeastAreaRemovalEdgeCases) {
    // Four or fewer hull vertices come back without a step.
    std::vector<cv::Point> kite = {{0, 0}, {40, 10}, {50, 50}, {10, 40}, {20, 20}};
    ContourSimplifierOld fitter;
    EXPECT_EQ(sorted(fitter.findBoundingQuadrilateral(kite)), sorted({{0, 0}, {40, 10}, {50, 50}, {10, 40}}));
    // A rectangle's neighbouring edges are parallel: no removal qualifies.
    std::vector<cv::Point> rect = {{0, 0}, {30, 0}, {30, 20}, {0, 20}};
    ContourSimplifierOld step;
    EXPECT_EQ(step.removeEdge(rect, 0), rect);
    step.edges.clear();
    EXPECT_TRUE(step.simplifyContour(rect).empty());
    // removeEdge joins the neighbours of edge k at their intersection.
    std::vector<cv::Point> pentagon = {{0, 0}, {10, 0}, {12, 5}, {10, 10}, {0, 10}};
    ContourSimplifierOld join;
    EXPECT_EQ(join.removeEdge(pentagon, 1), (std::vector<cv::Point>{{0, 0}, {14, 0}, {10, 10}, {0, 10}}));
    // Neighbours so nearly parallel that they meet beyond int range: refused
    // like parallel ones.
    std::vector<cv::Point> sliver = {{0, 0}, {100000, 1}, {99999, 11}, {0, 10}};
    ContourSimplifierOld far;
    EXPECT_EQ(far.removeEdge(sliver, 1), sliver);
    // Degenerate input: nothing, no exception.
    std::vector<cv::Point> empty;
    EXPECT_TRUE(ContourSimplifierOld().findBoundingQuadrilateral(empty).empty());
}

}  // namespace
}  // namespace quorscan
