#include "quorscan/detect/CandidateContourDetector.h"
#include "quorscan/detect/RowMorphology.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "quorscan/detect/ScannerParameters.h"

namespace quorscan {
namespace {

// The outer edge of the emblem's outline encloses at most this many times
// the inner edge's area (about 1.17 as drawn).
constexpr double MAX_OUTLINE_AREA_RATIO = 1.5;
constexpr int CUT_KERNEL_DIVISOR = 3;
constexpr double CUT_HOLE_SHARE = 0.5;
constexpr double CUT_WINDOW_REACH = 0.75;
// A box's outline fills this share of its hull at the least; below it,
// clutter of the box's own brightness or colour hangs on to it.
constexpr double MIN_BOX_SOLIDITY = 0.97;
constexpr double MIN_TRIMMED_SHARE = 0.85;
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
// vertices and with two to four deep defects; or, when asked, round. A circle
// traces as a smooth curve of few points, so a round emblem needs fewer.
bool isEmblemShaped(const CandidateContourData& data, int i, int minPoints, const ScannerParameters& params,
                    bool roundEmblems) {
    const std::vector<cv::Point>& contour = data.contours[static_cast<size_t>(i)];
    const int points = static_cast<int>(contour.size());
    const bool enoughForGhost = points > minPoints;
    const bool enoughForRound = roundEmblems && points > minPoints / ROUND_POINT_DIVISOR;
    if ((!enoughForGhost && !enoughForRound) || data.hierarchy[static_cast<size_t>(i)][3] == -1) {
        return false;
    }
    std::vector<cv::Point> approx;
    cv::approxPolyDP(contour, approx, 0.1 * cv::arcLength(contour, true), true);
    if (approx.size() != 3 && approx.size() != 4) {
        return false;
    }
    if (enoughForGhost) {
        const int defects = deepDefectCount(contour, params);
        if (defects >= params.minConvexityDefects && defects <= params.maxConvexityDefects) {
            return true;
        }
    }
    return enoughForRound && CandidateContourDetector::isRoundEmblem(contour);
}

// Whether a pass that found no box traced what may be a small code's emblem:
// a contour of the emblem's shape with half the points (its outline is half
// as long at half the size). Only then can the search at twice the size find
// a box; a frame without one is not searched again.
bool holdsSmallEmblem(const CandidateContourData& data, int minPoints, const ScannerParameters& params,
                      bool roundEmblems) {
    for (size_t i = 0; i < data.contours.size(); ++i) {
        if (isEmblemShaped(data, static_cast<int>(i), minPoints / 2, params, roundEmblems)) {
            return true;
        }
    }
    return false;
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

// Over a bright background the box's white body runs out through gaps in
// its dark rim, and the region's hull is far too large. Within a window
// around the emblem, an opening of the region (a third of the emblem's
// width) cuts those bridges; the piece holding the emblem is the box when
// the window does not clip it and it fits the box window. The piece is
// appended to the tree, unlinked; -1 when none fits.
int cutBoxOut(CandidateContourData& data, int ghostIndex, double ghostArea, double boxAreaScale, const cv::Size& frame,
              const ScannerParameters& params) {
    int merged = -1;
    for (int idx = data.hierarchy[ghostIndex][3]; idx >= 0 && merged < 0; idx = data.hierarchy[idx][3]) {
        std::vector<cv::Point> hull;
        cv::convexHull(data.contours[static_cast<size_t>(idx)], hull, false, true);
        if (cv::contourArea(hull, false) / ghostArea >= params.maxBoxAreaRatio * boxAreaScale) {
            merged = idx;
        }
    }
    if (merged < 0) {
        return -1;
    }
    const cv::Rect emblem = cv::boundingRect(data.contours[static_cast<size_t>(ghostIndex)]);
    // The standard emblem's bounds hold its box at any turn. A smaller
    // emblem's (the 10x10's, its round one) fall short of the box's
    // half-diagonal: its window holds the largest box the window allows.
    int reach = std::max(emblem.width, emblem.height);
    if (boxAreaScale > 1.0) {
        reach = std::max(reach, static_cast<int>(std::ceil(
                                    CUT_WINDOW_REACH * std::sqrt(params.maxBoxAreaRatio * boxAreaScale * ghostArea))));
    }
    const cv::Point centre = (emblem.tl() + emblem.br()) / 2;
    const cv::Rect window =
        cv::Rect(centre.x - reach, centre.y - reach, 2 * reach, 2 * reach) & cv::Rect(cv::Point(0, 0), frame);
    if (window.empty()) {
        return -1;
    }
    cv::Mat mask = cv::Mat::zeros(window.size(), CV_8UC1);
    cv::drawContours(mask, data.contours, merged, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(), 0,
                     -window.tl());
    // The region's large holes are background it runs around; small ones
    // are dots, and the one holding the emblem is the emblem's outline.
    int holding = ghostIndex;
    while (holding >= 0 && data.hierarchy[holding][3] != merged) {
        holding = data.hierarchy[holding][3];
    }
    // Holes outside the window leave its mask as it is.
    for (int hole = data.hierarchy[merged][2]; hole >= 0; hole = data.hierarchy[hole][0]) {
        const std::vector<cv::Point>& outline = data.contours[static_cast<size_t>(hole)];
        if (hole != holding && (cv::boundingRect(outline) & window).area() > 0 &&
            cv::contourArea(outline, false) >= CUT_HOLE_SHARE * ghostArea) {
            cv::drawContours(mask, data.contours, hole, cv::Scalar(0), cv::FILLED, cv::LINE_8, cv::noArray(), 0,
                             -window.tl());
        }
    }
    const int k = std::max(3, emblem.width / CUT_KERNEL_DIVISOR) | 1;
    openWithEllipse(mask, mask, k);
    std::vector<std::vector<cv::Point>> pieces;
    cv::findContours(mask, pieces, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, window.tl());
    const cv::Point2f inside(static_cast<float>(centre.x), static_cast<float>(centre.y));
    for (const std::vector<cv::Point>& piece : pieces) {
        if (cv::pointPolygonTest(piece, inside, false) <= 0) {
            continue;
        }
        // A piece the window clips was not cut out by the opening.
        const cv::Rect span = cv::boundingRect(piece);
        const bool clipped = (span.x <= window.x && window.x > 0) || (span.y <= window.y && window.y > 0) ||
                             (span.br().x >= window.br().x && window.br().x < frame.width) ||
                             (span.br().y >= window.br().y && window.br().y < frame.height);
        std::vector<cv::Point> hull;
        cv::convexHull(piece, hull, false, true);
        if (clipped || !fitsBoxWindow(hull, ghostArea, boxAreaScale, params)) {
            return -1;
        }
        data.contours.push_back(piece);
        data.hierarchy.emplace_back(-1, -1, -1, -1);
        return static_cast<int>(data.contours.size()) - 1;
    }
    return -1;
}

}  // namespace

bool CandidateContourDetector::trimBox(CandidateContourData& data) {
    const ScannerParameters params;
    if (data.boxIndex < 0 || data.ghostIndex < 0 || data.boxIndex >= static_cast<int>(data.contours.size()) ||
        data.ghostIndex >= static_cast<int>(data.contours.size()) || !(data.ghostArea > 0.0)) {
        return false;
    }
    const std::vector<cv::Point>& outline = data.contours[static_cast<size_t>(data.boxIndex)];
    std::vector<cv::Point> hull;
    cv::convexHull(outline, hull, false, true);
    const double hullArea = cv::contourArea(hull, false);
    const double area = cv::contourArea(outline, false);
    if (!(hullArea > 0.0) || area >= MIN_BOX_SOLIDITY * hullArea) {
        return false;
    }
    const cv::Rect emblem = cv::boundingRect(data.contours[static_cast<size_t>(data.ghostIndex)]);
    const int k = std::max(3, emblem.width / CUT_KERNEL_DIVISOR) | 1;
    // A margin of the kernel keeps the opening off the mask's border.
    const cv::Rect span = cv::boundingRect(outline);
    const cv::Point origin = span.tl() - cv::Point(k, k);
    cv::Mat mask = cv::Mat::zeros(span.height + 2 * k, span.width + 2 * k, CV_8UC1);
    cv::drawContours(mask, data.contours, data.boxIndex, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(), 0,
                     -origin);
    openWithEllipse(mask, mask, k);
    std::vector<std::vector<cv::Point>> pieces;
    cv::findContours(mask, pieces, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, origin);
    const cv::Point2f inside(static_cast<float>(emblem.x) + static_cast<float>(emblem.width) / 2.0F,
                             static_cast<float>(emblem.y) + static_cast<float>(emblem.height) / 2.0F);
    for (const std::vector<cv::Point>& piece : pieces) {
        if (cv::pointPolygonTest(piece, inside, false) <= 0) {
            continue;
        }
        // The opening rounds the box's corners a little; a piece much
        // smaller than the box was cut out of the box itself.
        std::vector<cv::Point> pieceHull;
        cv::convexHull(piece, pieceHull, false, true);
        if (cv::contourArea(piece, false) < MIN_TRIMMED_SHARE * area || !hasBoxCorners(pieceHull, params)) {
            return false;
        }
        data.contours.push_back(piece);
        data.hierarchy.emplace_back(-1, -1, -1, -1);
        data.boxIndex = static_cast<int>(data.contours.size()) - 1;
        return true;
    }
    return false;
}

void CandidateContourDetector::preprocessAndFindCandidateContours(const cv::Mat& grey, cv::Mat& binarised,
                                                                  CandidateContourData& data,
                                                                  double boxAreaScale) const {
    if (data.boxIndex >= 0) {
        return;
    }
    findAtFrameSize(grey, binarised, data, boxAreaScale);
    findAtTwiceSize(grey, data, boxAreaScale);
}

void CandidateContourDetector::findAtFrameSize(const cv::Mat& grey, cv::Mat& binarised, CandidateContourData& data,
                                               double boxAreaScale, bool cutBoxes) const {
    const ScannerParameters params;
    if (data.boxIndex >= 0) {
        return;
    }
    for (const int blockSize : params.blockSizes) {
        binarised = preprocessFrame(grey, params.blurSize, blockSize, params.thresholdC);
        findCandidateContours(binarised, static_cast<int>(params.minContourPoints), data, boxAreaScale, cutBoxes);
        if (data.boxIndex >= 0) {
            return;
        }
    }
}

bool CandidateContourDetector::searchesAtTwiceSize(const cv::Mat& grey, const CandidateContourData& data) const {
    const ScannerParameters params;
    return data.boxIndex < 0 && !grey.empty() && std::max(grey.cols, grey.rows) <= params.maxUpscaledSide / 2 &&
           holdsSmallEmblem(data, static_cast<int>(params.minContourPoints), params, roundEmblems);
}

void CandidateContourDetector::findAtTwiceSize(const cv::Mat& grey, CandidateContourData& data,
                                               double boxAreaScale) const {
    const ScannerParameters params;
    // Small codes: the fixed blur and threshold block eat into the emblem's
    // outline and the box window no longer fits, so a miss that traced a
    // small emblem's shape is searched again at twice the size and the tree
    // mapped back.
    if (!searchesAtTwiceSize(grey, data)) {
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
                                                     CandidateContourData& data, double boxAreaScale,
                                                     bool cutBoxes) const {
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
        if (!isEmblemShaped(data, static_cast<int>(i), minPoints, params, roundEmblems)) {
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
    if (data.ghostIndex >= 0) {
        takeOuterEdge(data, minPoints);
    } else if (cutBoxes) {
        cutBoxesOut(data, minPoints, binarised.size(), boxAreaScale);
    }
}

void CandidateContourDetector::cutBoxesOut(CandidateContourData& data, int minPoints, const cv::Size& frame,
                                           double boxAreaScale) const {
    const ScannerParameters params;
    if (data.ghostIndex >= 0 || data.boxIndex >= 0) {
        return;
    }
    const size_t traced = data.contours.size();
    float best = 10000000.0F;
    for (size_t i = 0; i < traced; ++i) {
        if (!isEmblemShaped(data, static_cast<int>(i), minPoints, params, roundEmblems)) {
            continue;
        }
        const cv::RotatedRect rect = cv::minAreaRect(data.contours[i]);
        const float squareness = std::fabs(rect.size.height / rect.size.width - 1.0F);
        if (!(squareness < best)) {
            continue;
        }
        const double area = cv::contourArea(data.contours[i], false);
        const int box = cutBoxOut(data, static_cast<int>(i), area, boxAreaScale, frame, params);
        if (box >= 0) {
            data.boxIndex = box;
            data.ghostIndex = static_cast<int>(i);
            data.ghostArea = area;
            best = squareness;
        }
    }
    if (data.ghostIndex >= 0) {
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
