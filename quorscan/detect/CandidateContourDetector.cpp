#include "quorscan/detect/CandidateContourDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "quorscan/detect/ScannerParameters.h"

namespace quorscan {
namespace {

// The outer edge of the emblem's outline encloses at most this many times
// the inner edge's area (about 1.17 as drawn).
constexpr double MAX_OUTLINE_AREA_RATIO = 1.5;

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

// A contour inside another, of enough points, simplifying to three or four
// vertices and with two to four deep defects.
bool isEmblemShaped(const CandidateContourData& data, int i, int minPoints, const ScannerParameters& params) {
    const std::vector<cv::Point>& contour = data.contours[static_cast<size_t>(i)];
    if (static_cast<int>(contour.size()) <= minPoints || data.hierarchy[static_cast<size_t>(i)][3] == -1) {
        return false;
    }
    std::vector<cv::Point> approx;
    cv::approxPolyDP(contour, approx, 0.1 * cv::arcLength(contour, true), true);
    if (approx.size() != 3 && approx.size() != 4) {
        return false;
    }
    const int defects = deepDefectCount(contour, params);
    return defects >= params.minConvexityDefects && defects <= params.maxConvexityDefects;
}

}  // namespace

void CandidateContourDetector::preprocessAndFindCandidateContours(const cv::Mat& grey, cv::Mat& binarised,
                                                                  CandidateContourData& data,
                                                                  double boxAreaScale) const {
    const ScannerParameters params;
    if (data.boxIndex >= 0) {
        return;
    }
    for (const int blockSize : params.blockSizes) {
        binarised = preprocessFrame(grey, params.blurSize, blockSize, params.thresholdC);
        findCandidateContours(binarised, static_cast<int>(params.minContourPoints), data, boxAreaScale);
        if (data.boxIndex >= 0) {
            return;
        }
    }
    // Small codes: the fixed blur and threshold block eat into the emblem's
    // outline and the box window no longer fits, so a miss is searched again
    // at twice the size and the tree mapped back; binarised stays the
    // frame's own.
    if (grey.empty() || std::max(grey.cols, grey.rows) > params.maxUpscaledSide / 2) {
        return;
    }
    cv::Mat larger;
    cv::resize(grey, larger, cv::Size(grey.cols * 2, grey.rows * 2), 0, 0, cv::INTER_LINEAR);
    for (const int blockSize : params.blockSizes) {
        findCandidateContours(preprocessFrame(larger, params.blurSize, blockSize, params.thresholdC),
                              static_cast<int>(params.minContourPoints), data, boxAreaScale);
        if (data.boxIndex >= 0) {
            for (std::vector<cv::Point>& contour : data.contours) {
                for (cv::Point& p : contour) {
                    p = cv::Point(p.x / 2, p.y / 2);
                }
            }
            data.ghostArea /= 4.0;
            return;
        }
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

    // The emblem's dark outline is traced as two nested emblem-like edges.
    // The reading stage tests its reference points against the outer one,
    // but either may fit the box window (the outer falls below it on small
    // codes), so the squarest candidate gives way to the outer edge around it.
    float best = 10000000.0F;
    for (size_t i = 0; i < data.contours.size(); ++i) {
        const std::vector<cv::Point>& contour = data.contours[i];
        if (!isEmblemShaped(data, static_cast<int>(i), minPoints, params)) {
            continue;
        }
        const cv::RotatedRect rect = cv::minAreaRect(contour);
        const float squareness = std::fabs(rect.size.height / rect.size.width - 1.0F);
        if (!(squareness < best)) {
            continue;
        }
        const double area = cv::contourArea(contour, false);
        const int box = searchForGhostBoxUsingContours(data, static_cast<int>(i), area, boxAreaScale);
        if (box >= 0) {
            data.boxIndex = box;
            data.ghostIndex = static_cast<int>(i);
            data.ghostArea = area;
            best = squareness;
        }
    }
    if (data.ghostIndex < 0) {
        return;
    }
    // The outline's outer edge is the inner edge's parent (the dark ring's
    // border as the box's hole).
    for (int outer = data.hierarchy[data.ghostIndex][3]; outer >= 0 && outer != data.boxIndex;
         outer = data.hierarchy[outer][3]) {
        const double area = cv::contourArea(data.contours[static_cast<size_t>(outer)], false);
        if (!(area < MAX_OUTLINE_AREA_RATIO * data.ghostArea) || !isEmblemShaped(data, outer, minPoints, params)) {
            break;
        }
        data.ghostIndex = outer;
        data.ghostArea = area;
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
