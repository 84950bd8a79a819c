#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace quorscan {

class Quorcode;

// Finds square code outlines in a grey image and its successive halvings,
// reported as four-point contours in full-image coordinates.
class SquareDetector {
public:
    static cv::Mat preprocessFrame(const cv::Mat& image);
    // Every contour of the thresholded image.
    static std::vector<std::vector<cv::Point>> searchFrame(const cv::Mat& image);
    static bool isSquare(const std::vector<cv::Point>& contour);
    // Squares of every scale, full image first; the variant's fuzzy
    // parameters give the least area and the quadrilateral fitter.
    static std::vector<std::vector<cv::Point>> searchFrameMultiscale(const cv::Mat& image, Quorcode* code);
};

}  // namespace quorscan
