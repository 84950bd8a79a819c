#pragma once

// Integer-point geometry, rectangle and point scaling, clamped crops and the
// debug view shared by the code detectors. No function keeps state.

#include <opencv2/core.hpp>

#include <vector>

#include "quorscan/detect/ScannerViewData.h"

namespace quorscan {

// Stores a deep copy of the image as the debug view when render is true.
void renderDebugCameraView(cv::Mat image, ScannerViewData& viewData, bool render);

void drawContour(const std::vector<cv::Point>& contour, cv::Scalar colour, cv::Mat& image);
// The closed polygon through the points in their order.
void drawBoundingBox(const std::vector<cv::Point>& corners, cv::Scalar colour, cv::Mat& image);

// Centroid of the point set, truncated toward zero. A set without area (all
// points on one line, or fewer than three) gives the mean of its points.
cv::Point findCenter(const std::vector<cv::Point>& contour);

// Each field becomes max(0, value * factor), truncated.
void scaleRect(cv::Rect& rect, double factor);
// Maps a point of an image into the crop at region's origin of that image
// scaled by factor (rounded to nearest, ties to even).
void scalePoint(cv::Point& point, double factor, cv::Rect region);

// The part of rect inside the image, sharing the image's pixels; empty when
// the rectangle lies wholly outside.
cv::Mat safeCropImage(cv::Mat image, cv::Rect rect);

// Cosine of the angle at vertex between the rays to p1 and p2 (0 for a ray of
// length 0).
double angle(const cv::Point& p1, const cv::Point& p2, const cv::Point& vertex);
double distance2(const cv::Point& a, const cv::Point& b);

// Intersection of the infinite lines through two segments (x1, y1, x2, y2).
// Parallel, non-vertical segments give non-finite coordinates: callers test
// isParallel first. When both are vertical the second one's x is taken.
cv::Point_<float> computeIntersect(cv::Vec<int, 4> a, cv::Vec<int, 4> b);
bool isParallel(cv::Vec<int, 4> a, cv::Vec<int, 4> b);

// A new image of half the columns and rows (truncated), bilinear. A side
// that would halve to 0 gives an empty image.
cv::Mat scaleToHalfSize(const cv::Mat& image);

}  // namespace quorscan
