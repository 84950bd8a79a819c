#pragma once
// The overlap the hand detector's grouping compares candidate boxes by.

#include <opencv2/core/types.hpp>

namespace OE::ObjectDetector {

// Intersection over union, single precision; 0 intersection for touching or
// disjoint boxes.
float jaccardOverlap(const cv::Rect_<float>& a, const cv::Rect_<float>& b);

}  // namespace OE::ObjectDetector
