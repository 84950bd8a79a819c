#pragma once

// Polygon sides as segments and the corners where the lines through them meet.

#include <opencv2/core.hpp>

#include <vector>

namespace quorscan {

struct LineSegment {
    cv::Point start;
    cv::Point end;
};

// n segments for n points, the last closing the polygon.
std::vector<LineSegment> contourToLineSegments(const std::vector<cv::Point>& polygon);
// True when a is longer than b: sorting puts the longest first.
bool lineLengthComparator(LineSegment a, LineSegment b);
// The four longest (all of them when there are fewer).
std::vector<LineSegment> getFourLongestLineSegments(std::vector<LineSegment> segments);
// Intersection of the lines through a and b, truncated; false (out unchanged)
// when they are parallel.
bool calculateIntersection(LineSegment a, LineSegment b, cv::Point& out);
cv::Point2f pointToF(const cv::Point& p);
// Hull of the four side intersections nearest the centre, in hull order;
// fewer than four when fewer exist or one lies inside the others.
std::vector<cv::Point> computeFourCorners(std::vector<LineSegment> sides, cv::Point centre);

}  // namespace quorscan
