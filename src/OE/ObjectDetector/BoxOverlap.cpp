/*
 * Divides the shared area of two boxes by the area they cover together.
 */
#include "src/OE/ObjectDetector/BoxOverlap.h"

#include <algorithm>

namespace OE::ObjectDetector {

float jaccardOverlap(const cv::Rect_<float>& a, const cv::Rect_<float>& b) {
    const float iw = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const float ih = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    // Both extents must be positive: for boxes apart on both axes, two negatives would multiply
    // into a false overlap.
    const float intersection = iw > 0.0f && ih > 0.0f ? iw * ih : 0.0f;
    return intersection / (a.width * a.height + b.width * b.height - intersection);
}

}  // namespace OE::ObjectDetector
