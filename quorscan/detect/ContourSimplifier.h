#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace quorscan {

// Fits a quadrilateral to a roughly square contour from the four longest
// sides of its simplified hull, grown 5 % about the centroid.
class ContourSimplifier {
public:
    // False (quadrilateral untouched) when the simplified hull has fewer than
    // 4 or more than 20 vertices. The corners are the hull of the four
    // intersections nearest the centroid: fewer than four when one of them
    // lies inside the others' triangle.
    static bool findBoundingQuadrilateral(std::vector<cv::Point> contour, std::vector<cv::Point>& quadrilateral);
};

// Fits a quadrilateral by removing, one at a time, the hull edge whose
// removal adds the least area while keeping the polygon convex. One object
// per contour: the edge buffer is scratch of one simplification.
class ContourSimplifierOld {
public:
    // Four or fewer vertices; empty when a step found no removal.
    std::vector<cv::Point> findBoundingQuadrilateral(std::vector<cv::Point>& contour);
    // One vertex fewer, or empty when no convex removal exists.
    std::vector<cv::Point> simplifyContour(std::vector<cv::Point>& polygon);
    // Removes edge k, joining its neighbours at their intersection; the
    // polygon unchanged when the neighbours are parallel.
    std::vector<cv::Point> removeEdge(std::vector<cv::Point>& polygon, int k);

    std::vector<cv::Vec4i> edges;
};

}  // namespace quorscan
