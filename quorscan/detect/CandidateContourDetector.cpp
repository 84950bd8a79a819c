#include "quorscan/detect/CandidateContourDetector.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

#include "quorscan/detect/ScannerParameters.h"

namespace quorscan {
namespace {

int deepDefectCount(const std::vector<cv::Point>& contour, const ScannerParameters& params) {
    const double perimeter = cv::arcLength(contour, true);
    std::vector<int> hull;
    cv::convexHull(contour, hull, false, false);
    std::vector<cv::Vec4i> defects;
    // OpenCV refuses hulls of fewer than three points and non-monotonic hulls
    // of self-touching contours; either way the contour has no usable defects.
    if (hull.size() < 3) {
        return 0;
    }
    try {
        cv::convexityDefects(contour, hull, defects);
    } catch (const cv::Exception&) {
        return 0;
    }
    const double lo = params.minDefectDepthFactor * perimeter;
    const double hi = params.maxDefectDepthFactor * perimeter;
    int count = 0;
    for (const cv::Vec4i& d : defects) {
        if (lo <= d[3] && d[3] <= hi) {
            ++count;
        }
    }
    return count;
}

}  // namespace

void CandidateContourDetector::preprocessAndFindCandidateContours(const cv::Mat& grey, cv::Mat& binarised,
                                                                  CandidateContourData& data,
                                                                  double boxAreaScale) const {
    const ScannerParameters params;
    for (const int blockSize : params.blockSizes) {
        if (data.boxIndex >= 0) {
            break;
        }
        binarised = preprocessFrame(grey, params.blurSize, blockSize, params.thresholdC);
        findCandidateContours(binarised, static_cast<int>(params.minContourPoints), data, boxAreaScale);
    }
}

cv::Mat CandidateContourDetector::preprocessFrame(const cv::Mat& frame, int blurSize, int blockSize, int thresholdC) {
    cv::Mat image;
    cv::GaussianBlur(frame, image, cv::Size(blurSize, blurSize), 0, 0, cv::BORDER_REFLECT_101);
    cv::adaptiveThreshold(image, image, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, blockSize, thresholdC);
    return image;
}

void CandidateContourDetector::findCandidateContours(const cv::Mat& binarised, int minPoints,
                                                     CandidateContourData& data, double boxAreaScale) const {
    const ScannerParameters params;
    cv::Mat work = binarised.clone();
    data.contours.clear();
    data.hierarchy.clear();
    cv::findContours(work, data.contours, data.hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));

    float best = 10000000.0F;
    for (size_t i = 0; i < data.contours.size(); ++i) {
        const std::vector<cv::Point>& contour = data.contours[i];
        if (static_cast<int>(contour.size()) <= minPoints || data.hierarchy[i][3] == -1) {
            continue;
        }
        std::vector<cv::Point> approx;
        cv::approxPolyDP(contour, approx, 0.1 * cv::arcLength(contour, true), true);
        if (approx.size() != 3 && approx.size() != 4) {
            continue;
        }
        const double area = cv::contourArea(contour, false);
        const cv::RotatedRect rect = cv::minAreaRect(contour);
        const float squareness = std::fabs(rect.size.height / rect.size.width - 1.0F);
        if (!(squareness < best)) {
            continue;
        }
        const int defects = deepDefectCount(contour, params);
        if (defects < params.minConvexityDefects || defects > params.maxConvexityDefects) {
            continue;
        }
        const int box = searchForGhostBoxUsingContours(data, static_cast<int>(i), area, boxAreaScale);
        if (box >= 0) {
            data.boxIndex = box;
            data.ghostIndex = static_cast<int>(i);
            data.ghostArea = area;
            best = squareness;
        }
    }
}

double CandidateContourDetector::boxAreaScaleFor(double ghostSizeRatio) {
    constexpr double STANDARD_GHOST_RATIO = 0.75;  // the window's own variant
    if (!(ghostSizeRatio > 0.0)) {
        return 1.0;
    }
    const double shrink = STANDARD_GHOST_RATIO / ghostSizeRatio;
    return shrink * shrink;
}

int CandidateContourDetector::searchForGhostBoxUsingContours(const CandidateContourData& data, int ghostIndex,
                                                             double ghostArea, double boxAreaScale) const {
    const ScannerParameters params;
    if (ghostIndex < 0 || ghostIndex >= static_cast<int>(data.hierarchy.size()) || ghostArea <= 0.0) {
        return -1;
    }
    int idx = data.hierarchy[ghostIndex][3];
    while (idx >= 0) {
        std::vector<cv::Point> hull;
        cv::convexHull(data.contours[idx], hull, false, true);
        const double ratio = cv::contourArea(hull, false) / ghostArea;
        if (params.minBoxAreaRatio * boxAreaScale < ratio && ratio < params.maxBoxAreaRatio * boxAreaScale) {
            std::vector<cv::Point> approx;
            cv::approxPolyDP(hull, approx, 0.1 * cv::arcLength(hull, true), true);
            if (static_cast<int>(approx.size()) == params.boxCorners) {
                return idx;
            }
        }
        idx = data.hierarchy[idx][3];
    }
    return -1;
}

}  // namespace quorscan
