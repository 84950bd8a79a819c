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
// A round emblem (the disc of the Vezoze picture, seen tilted an ellipse):
// its area within this share of its fitted ellipse's, and all but this
// share of its hull's.
constexpr double MAX_ELLIPSE_AREA_DEVIATION = 0.06;
constexpr double MIN_ROUND_SOLIDITY = 0.97;
constexpr int ROUND_POINT_DIVISOR = 3;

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
// vertices; or, when asked, of enough points for a round emblem. A circle
// traces as a smooth curve of few points, so a round emblem needs fewer.
bool hasEmblemOutline(const CandidateContourData& data, int i, int minPoints, bool roundEmblems) {
    const std::vector<cv::Point>& contour = data.contours[static_cast<size_t>(i)];
    const int points = static_cast<int>(contour.size());
    const bool enoughForGhost = points > minPoints;
    const bool enoughForRound = roundEmblems && points > minPoints / ROUND_POINT_DIVISOR;
    if ((!enoughForGhost && !enoughForRound) || data.hierarchy[static_cast<size_t>(i)][3] == -1) {
        return false;
    }
    std::vector<cv::Point> approx;
    cv::approxPolyDP(contour, approx, 0.1 * cv::arcLength(contour, true), true);
    return approx.size() == 3 || approx.size() == 4;
}

// Two to four deep defects (of a contour with enough points); or, when
// asked, round. The dearer test, made after the outline and squareness.
bool hasEmblemNotches(const std::vector<cv::Point>& contour, int minPoints, const ScannerParameters& params,
                      bool roundEmblems) {
    if (static_cast<int>(contour.size()) > minPoints) {
        const int defects = deepDefectCount(contour, params);
        if (defects >= params.minConvexityDefects && defects <= params.maxConvexityDefects) {
            return true;
        }
    }
    return roundEmblems && CandidateContourDetector::isRoundEmblem(contour);
}

bool isEmblemShaped(const CandidateContourData& data, int i, int minPoints, const ScannerParameters& params,
                    bool roundEmblems) {
    return hasEmblemOutline(data, i, minPoints, roundEmblems) &&
           hasEmblemNotches(data.contours[static_cast<size_t>(i)], minPoints, params, roundEmblems);
}

bool hasBoxCorners(const std::vector<cv::Point>& hull, const ScannerParameters& params) {
    std::vector<cv::Point> approx;
    cv::approxPolyDP(hull, approx, 0.1 * cv::arcLength(hull, true), true);
    return static_cast<int>(approx.size()) == params.boxCorners;
}

// A box's hull: its area the window's times the emblem's and four corners.
bool fitsBoxWindow(const std::vector<cv::Point>& hull, double ghostArea, double boxAreaScale,
                   const ScannerParameters& params) {
    const double ratio = cv::contourArea(hull, false) / ghostArea;
    if (!(params.minBoxAreaRatio * boxAreaScale < ratio && ratio < params.maxBoxAreaRatio * boxAreaScale)) {
        return false;
    }
    return hasBoxCorners(hull, params);
}

}  // namespace

void CandidateContourDetector::preprocessAndFindCandidateContours(const cv::Mat& grey, cv::Mat& binarised,
                                                                  CandidateContourData& data,
                                                                  double boxAreaScale) const {
    const ScannerParameters params;
    for (const int blockSize : params.blockSizes) {
        if (data.boxIndex >= 0) {
            return;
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

    // The emblem's dark outline is traced as two nested emblem-like edges.
    // The reading stage tests its reference points against the outer one,
    // but either may fit the box window (the outer falls below it on small
    // codes), so the squarest candidate gives way to the outer edge around it.
    float best = 10000000.0F;
    bool found = false;
    for (size_t i = 0; i < data.contours.size(); ++i) {
        const std::vector<cv::Point>& contour = data.contours[i];
        if (!hasEmblemOutline(data, static_cast<int>(i), minPoints, roundEmblems)) {
            continue;
        }
        const double area = cv::contourArea(contour, false);
        const cv::RotatedRect rect = cv::minAreaRect(contour);
        const float squareness = std::fabs(rect.size.height / rect.size.width - 1.0F);
        if (!(squareness < best) || !hasEmblemNotches(contour, minPoints, params, roundEmblems)) {
            continue;
        }
        const int box = searchForGhostBoxUsingContours(data, static_cast<int>(i), area, boxAreaScale);
        if (box >= 0) {
            data.boxIndex = box;
            data.ghostIndex = static_cast<int>(i);
            data.ghostArea = area;
            best = squareness;
            found = true;
        }
    }
    // A record an earlier search filled indexes that search's contours.
    if (found) {
        takeOuterEdge(data, minPoints);
    }
}

void CandidateContourDetector::takeOuterEdge(CandidateContourData& data, int minPoints) const {
    const ScannerParameters params;
    // The outline's outer edge is the inner edge's parent (the dark ring's
    // border as the box's hole).
    for (int outer = data.hierarchy[data.ghostIndex][3]; outer >= 0 && outer != data.boxIndex;
         outer = data.hierarchy[outer][3]) {
        const double area = cv::contourArea(data.contours[static_cast<size_t>(outer)], false);
        if (!(area < MAX_OUTLINE_AREA_RATIO * data.ghostArea) ||
            !isEmblemShaped(data, outer, minPoints, params, roundEmblems)) {
            break;
        }
        data.ghostIndex = outer;
        data.ghostArea = area;
    }
}

bool CandidateContourDetector::isRoundEmblem(const std::vector<cv::Point>& contour) {
    if (contour.size() < 5) {
        return false;
    }
    const double area = cv::contourArea(contour, false);
    const cv::RotatedRect ellipse = cv::fitEllipse(contour);
    const double ellipseArea = CV_PI / 4.0 * ellipse.size.width * ellipse.size.height;
    if (!(area > 0.0) || !(ellipseArea > 0.0) || std::fabs(area / ellipseArea - 1.0) > MAX_ELLIPSE_AREA_DEVIATION) {
        return false;
    }
    std::vector<cv::Point> hull;
    cv::convexHull(contour, hull, false, true);
    return area >= MIN_ROUND_SOLIDITY * cv::contourArea(hull, false);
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
        if (fitsBoxWindow(hull, ghostArea, boxAreaScale, params)) {
            return idx;
        }
        idx = data.hierarchy[idx][3];
    }
    return -1;
}

}  // namespace quorscan
