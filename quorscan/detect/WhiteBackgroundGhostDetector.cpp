/*
 * Decides whether the ghost contour encloses a light background, by one of two tests that the
 * method object selects. Both start from the ghost's only child contour and answer false when
 * there is none fit to use. One test counts dark samples in the grey pixels; the other looks at
 * the contour tree alone and counts big contours two levels below that child. No state is kept
 * between calls.
 */
#include "quorscan/detect/WhiteBackgroundGhostDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

#include "quorscan/detect/ScanUtils.h"

namespace quorscan {
namespace {

// Counts stored points, not length, so the way the contours were approximated affects it; 99
// points are refused, 100 pass.
constexpr size_t INNER_CONTOUR_LEAST_POINTS = 100;

}  // namespace

bool WhiteBackgroundGhostDetector::hasWhiteBackgroundGhost(const WhiteBackgroundGhostDetectionMethod& method,
                                                           const cv::Mat& grey, const cv::Mat&,
                                                           const CandidateContourData& candidates) const {
    return method.useSampling() ? hasWhiteBackgroundGhostBySampling(grey, candidates, method)
                                : hasWhiteBackgroundGhostByContours(grey, candidates, method);
}

bool WhiteBackgroundGhostDetector::hasWhiteBackgroundGhostBySampling(
    const cv::Mat& grey, const CandidateContourData& candidates,
    const WhiteBackgroundGhostDetectionMethod& method) const {
    const int inner = findInnerGhostContour(candidates);
    if (inner < 0) {
        return false;
    }
    // The index needs no check here: a non-negative inner contour means ghostIndex was already in
    // range.
    const std::vector<cv::Point>& ghost = candidates.contours[static_cast<size_t>(candidates.ghostIndex)];
    const cv::Rect box = cv::boundingRect(ghost);
    // boundingRect spans the points inclusively; the box is the extremes' span.
    const cv::Rect span(box.x, box.y, box.width - 1, box.height - 1);
    if (span.width <= 0 || span.height <= 0) {
        return false;
    }
    cv::Mat prepared;
    method.prepareSampleImage(prepared, grey);
    cv::Mat mask = cv::Mat::zeros(grey.size(), CV_8UC1);
    // Without a hierarchy only this one contour is filled, holes included, so everything inside it
    // counts as grey image.
    cv::drawContours(mask, candidates.contours, inner, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(),
                     2147483647);
    // Outside the mask the prepared pixels stay, provided prepared already has grey's size and
    // type; otherwise copyTo reallocates it and zeroes the rest.
    grey.copyTo(prepared, mask);
    cv::Mat samples;
    resize(prepared(span), samples, method.sampleImageSize());
    if (samples.empty()) {
        return false;
    }
    int dark = 0;
    for (int r = 0; r < samples.rows; ++r) {
        for (int c = 0; c < samples.cols; ++c) {
            if (method.sampleThreshold() > method.sampleAt(r, c, samples)) {
                ++dark;
            }
        }
    }
    // The limit is exclusive: 64 dark of 256 samples is 0.25, which fails a limit of 0.25.
    return method.maxBelowThresholdRatio() > static_cast<double>(dark) / (samples.rows * samples.cols);
}

bool WhiteBackgroundGhostDetector::hasWhiteBackgroundGhostByContours(
    const cv::Mat&, const CandidateContourData& candidates, const WhiteBackgroundGhostDetectionMethod& method) const {
    const int inner = findInnerGhostContour(candidates);
    if (inner < 0) {
        return false;
    }
    const int largest = findLargestChildContour(inner, candidates);
    if (largest < 0) {
        return false;
    }
    const int count = static_cast<int>(candidates.hierarchy.size());
    int large = 0;
    // Entry 2 of a hierarchy node is its first child and entry 0 the next sibling; with no
    // children the loop is skipped and the answer is true.
    for (int child = candidates.hierarchy[largest][2]; child >= 0 && child < count;
         child = candidates.hierarchy[child][0]) {
        if (static_cast<int>(candidates.contours[static_cast<size_t>(child)].size()) > method.maxSmallContourPoints()) {
            // With a limit of 2, the third large contour ends the search.
            if (large >= method.maxLargeContourCount()) {
                return false;
            }
            ++large;
        }
    }
    return true;
}

int WhiteBackgroundGhostDetector::findInnerGhostContour(const CandidateContourData& candidates) {
    const int count = static_cast<int>(candidates.hierarchy.size());
    if (candidates.ghostIndex < 0 || candidates.ghostIndex >= count) {
        return -1;
    }
    const int c = candidates.hierarchy[candidates.ghostIndex][2];
    // A next sibling means the ghost has a second child, which leaves the inner contour ambiguous.
    if (c < 0 || c >= count || candidates.hierarchy[c][0] >= 0 ||
        candidates.contours[static_cast<size_t>(c)].size() < INNER_CONTOUR_LEAST_POINTS) {
        return -1;
    }
    return c;
}

}  // namespace quorscan
