/*
 * Reduces a contour to about four corners by two independent routes, both starting from its convex
 * hull. One intersects long sides of a lightly simplified hull; the other loops over
 * simplifyContour, which tries each edge with removeEdge and keeps the smallest result. Those
 * trials share the member edges, which must be empty before each removeEdge call because that
 * method appends to it.
 */
#include "quorscan/detect/ContourSimplifier.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

#include "quorscan/detect/GeometryUtils.h"
#include "quorscan/detect/LineSegment.h"

namespace quorscan {
namespace {

constexpr double GROWTH = 1.05;

}  // namespace

bool ContourSimplifier::findBoundingQuadrilateral(std::vector<cv::Point> contour,
                                                  std::vector<cv::Point>& quadrilateral) {
    if (contour.empty()) {
        return false;
    }
    std::vector<cv::Point> hull;
    cv::convexHull(contour, hull, false, true);
    std::vector<cv::Point> simplified;
    // The tolerance is 0.5 % of the perimeter, 4 pixels for one of 800, so short hull edges merge
    // and the longest segments can stand for whole sides.
    cv::approxPolyDP(hull, simplified, 0.005 * cv::arcLength(hull, true), true);
    if (simplified.size() < 4 || simplified.size() > 20) {
        return false;
    }
    const std::vector<LineSegment> sides = getFourLongestLineSegments(contourToLineSegments(simplified));
    const cv::Point c = findCenter(simplified);
    // Fewer than four corners come back when one intersection lies inside
    // the others' triangle; the caller's square test refuses those.
    std::vector<cv::Point> corners = computeFourCorners(sides, c);
    // A corner 100 pixels right of the centre moves to 105; rounding leaves an offset of 9 where
    // it is. Nothing clips the result to the image.
    for (cv::Point& p : corners) {
        p.x = c.x + static_cast<int>(std::lrint((p.x - c.x) * GROWTH));
        p.y = c.y + static_cast<int>(std::lrint((p.y - c.y) * GROWTH));
    }
    quadrilateral = corners;
    return true;
}

std::vector<cv::Point> ContourSimplifierOld::findBoundingQuadrilateral(std::vector<cv::Point>& contour) {
    std::vector<cv::Point> poly;
    if (contour.empty()) {
        return poly;
    }
    cv::convexHull(contour, poly, false, true);
    // Each successful step drops one vertex; a failed one returns an empty polygon, which also
    // ends the loop.
    while (poly.size() >= 5) {
        poly = simplifyContour(poly);
    }
    return poly;
}

std::vector<cv::Point> ContourSimplifierOld::simplifyContour(std::vector<cv::Point>& polygon) {
    const size_t n = polygon.size();
    edges.reserve(n);
    std::vector<cv::Point> best;
    double bestArea = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < n; ++k) {
        edges.clear();
        std::vector<cv::Point> cand = removeEdge(polygon, static_cast<int>(k));
        // An unchanged vertex count is how removeEdge reports a refusal.
        if (cand.size() == n || !cv::isContourConvex(cand)) {
            continue;
        }
        const double a = cv::contourArea(cand, false);
        if (a < bestArea) {
            best = std::move(cand);
            bestArea = a;
        }
    }
    return best;
}

std::vector<cv::Point> ContourSimplifierOld::removeEdge(std::vector<cv::Point>& polygon, int k) {
    const size_t n = polygon.size();
    for (size_t i = 1; i <= n; ++i) {
        const cv::Point& a = polygon[i - 1];
        const cv::Point& b = polygon[i % n];
        edges.emplace_back(a.x, a.y, b.x, b.y);
    }
    const int m = static_cast<int>(edges.size());
    if (m < 3 || k < 0 || k >= m) {
        return polygon;
    }
    const int prev = (k != 0 ? k : m) - 1;
    const int next = (k + 1) % m;
    if (isParallel(edges[prev], edges[next])) {
        return polygon;
    }
    const cv::Point2f p = computeIntersect(edges[prev], edges[next]);
    // Nearly parallel neighbours can meet beyond int range; such a removal is
    // refused like a parallel one.
    constexpr float LIMIT = 2.0e9F;
    // Written as a negated test so that NaN is refused too.
    if (!(std::fabs(p.x) < LIMIT && std::fabs(p.y) < LIMIT)) {
        return polygon;
    }
    const int px = static_cast<int>(std::lrintf(p.x));
    const int py = static_cast<int>(std::lrintf(p.y));
    // Both neighbours are changed before the erase, which shifts later indices: for k = 2 of five
    // edges, next is 3 before it and 2 after.
    edges[prev][2] = px;
    edges[prev][3] = py;
    edges[next][0] = px;
    edges[next][1] = py;
    edges.erase(edges.begin() + k);
    std::vector<cv::Point> out;
    out.reserve(edges.size());
    // Start points alone give the polygon, with the new corner appearing once, as the start of the
    // following edge.
    for (const cv::Vec4i& e : edges) {
        out.emplace_back(e[0], e[1]);
    }
    return out;
}

}  // namespace quorscan
