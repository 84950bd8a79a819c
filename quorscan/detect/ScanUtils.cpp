/*
 * Shared helpers for the detectors: one process-wide area limit derived from the processing scale,
 * a resize that fills only an empty destination, and a walk over a contour's direct children.
 */
#include "quorscan/detect/ScanUtils.h"

#include <opencv2/imgproc.hpp>

namespace quorscan {

int minSquareSize = 0;

void scaleParameters(double scale) { minSquareSize = static_cast<int>(1000.0 * scale * scale); }

void resize(const cv::Mat& source, cv::Mat& destination, int longerSide) {
    if (destination.data != nullptr && destination.total() != 0) {
        return;
    }
    if (source.empty()) {
        return;
    }
    cv::Size size;
    if (source.cols < source.rows) {
        // Multiplying before dividing keeps the ratio in integers: a 300x400 source with
        // longerSide 200 becomes 150x200.
        size = {longerSide * source.cols / source.rows, longerSide};
    } else {
        size = {longerSide, longerSide * source.rows / source.cols};
    }
    if (size.width == 0 || size.height == 0) {
        return;
    }
    cv::resize(source, destination, size, 0, 0, cv::INTER_LINEAR);
}

int findLargestChildContour(int parent, const CandidateContourData& candidates) {
    const int count = static_cast<int>(candidates.hierarchy.size());
    if (parent < 0 || parent >= count) {
        return -1;
    }
    int best = -1;
    size_t bestPoints = 0;
    // Entry 2 of an OpenCV hierarchy record is the first child and entry 0 the next sibling; -1
    // ends the walk, so grandchildren are not visited.
    for (int child = candidates.hierarchy[parent][2]; child >= 0 && child < count;
         child = candidates.hierarchy[child][0]) {
        const size_t points = candidates.contours[static_cast<size_t>(child)].size();
        if (points > bestPoints) {
            best = child;
            bestPoints = points;
        }
    }
    return best;
}

}  // namespace quorscan
