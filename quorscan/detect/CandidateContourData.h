#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace quorscan {

// The contour tree of one binarised frame and the emblem and box contours
// picked from it. A boxIndex of 0 or more means a code candidate was found;
// ghostIndex and ghostArea are then set and the box is an ancestor of the
// emblem.
struct CandidateContourData {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    double ghostArea = 0.0;
    int ghostIndex = -1;
    int boxIndex = -1;
};

}  // namespace quorscan
