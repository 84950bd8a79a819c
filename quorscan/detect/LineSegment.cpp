/*
 * Turns a polygon into corner points: its sides become segments, the four longest can be picked
 * out, and the lines through them are intersected pair by pair. Because whole lines are used and
 * not just the segments, a corner can be recovered even where the polygon cuts it off.
 */
#include "quorscan/detect/LineSegment.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "quorscan/detect/GeometryUtils.h"

namespace quorscan {

std::vector<LineSegment> contourToLineSegments(const std::vector<cv::Point>& polygon) {
    std::vector<LineSegment> segments;
    const size_t n = polygon.size();
    segments.reserve(n);
    for (size_t i = 1; i <= n; ++i) {
        segments.push_back({polygon[i - 1], polygon[i % n]});
    }
    return segments;
}

bool lineLengthComparator(LineSegment a, LineSegment b) {
    return static_cast<float>(distance2(b.start, b.end)) < static_cast<float>(distance2(a.start, a.end));
}

std::vector<LineSegment> getFourLongestLineSegments(std::vector<LineSegment> segments) {
    // Sorting by length gives up the polygon's order, so neighbours in the result need not share a
    // corner.
    std::sort(segments.begin(), segments.end(), lineLengthComparator);
    if (segments.size() > 4) {
        segments.resize(4);
    }
    return segments;
}

bool calculateIntersection(LineSegment a, LineSegment b, cv::Point& out) {
    const cv::Point2f dA = pointToF(a.end) - pointToF(a.start);
    const cv::Point2f dB = pointToF(b.end) - pointToF(b.start);
    const float den = dA.x * dB.y - dA.y * dB.x;
    if (std::fabs(den) < 1e-8F) {
        return false;
    }
    // t is the place along a where b's line crosses it, 0 at a.start and 1 at a.end. For a = (0,
    // 0)-(10, 0) and b = (4, -2)-(4, 2), den is 40 and t is 16 / 40 = 0.4, which gives the point
    // (4, 0).
    const float t = ((static_cast<float>(b.end.x) - static_cast<float>(a.start.x)) * dB.y -
                     (static_cast<float>(b.end.y) - static_cast<float>(a.start.y)) * dB.x) /
                    den;
    const cv::Point2f p = pointToF(a.start) + t * dA;
    // Nearly parallel sides meet far outside any frame; such points are kept
    // only when they fit an int.
    constexpr float LIMIT = 2.0e9F;
    if (!(std::fabs(p.x) < LIMIT && std::fabs(p.y) < LIMIT)) {
        return false;
    }
    out = cv::Point(static_cast<int>(p.x), static_cast<int>(p.y));
    return true;
}

cv::Point2f pointToF(const cv::Point& p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

std::vector<cv::Point> computeFourCorners(std::vector<LineSegment> sides, cv::Point centre) {
    std::vector<cv::Point> points;
    for (size_t i = 0; i < sides.size(); ++i) {
        for (size_t j = i + 1; j < sides.size(); ++j) {
            cv::Point p;
            if (calculateIntersection(sides[i], sides[j], p)) {
                points.push_back(p);
            }
        }
    }
    // Four sides pair up six ways. Opposite sides that are not quite parallel meet far away, so
    // the four points nearest the centre are normally the real corners.
    std::sort(points.begin(), points.end(), [&centre](const cv::Point& a, const cv::Point& b) {
        return distance2(a, centre) < distance2(b, centre);
    });
    if (points.size() > 4) {
        points.resize(4);
    }
    std::vector<cv::Point> corners;
    if (points.empty()) {
        return corners;
    }
    cv::convexHull(points, corners, false, true);
    return corners;
}

}  // namespace quorscan
