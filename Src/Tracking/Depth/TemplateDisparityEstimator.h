#pragma once
// The horizontal disparity of one object between the halves of a stereo pair, by
// template matching at the scale that makes the object 40 pixels wide, along the
// object's rows only. The last accepted disparity narrows the next searches (up to
// `maxPriorFrames` calls in a row, then one full search).

#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace BV::Tracking {

struct DisparityEstimationResult {
    std::vector<cv::DMatch> matches;
    std::vector<cv::KeyPoint> leftKeypoints;
    std::vector<cv::KeyPoint> rightKeypoints;
    float confidence = 1.0f;  // always 1; `clamped` tells a bound from a measurement
    float disparity = 0.0f;   // full-resolution pixels
    bool clamped = false;     // no usable measurement nor prior: the disparity is a bound
    cv::Rect leftRect;
    cv::Rect rightRect;
};

struct TemplateDisparityEstimator {
    // `rect` lies in `left`; both images have the same size and type. A rectangle
    // without width gives a clamped result.
    DisparityEstimationResult operator()(const cv::Mat& left, const cv::Mat& right, const cv::Rect& rect);

    cv::Mat matchResult;
    int matchMethod = 3;                     // normalised cross-correlation
    std::optional<float> previousDisparity;  // scaled pixels
    int maxPriorFrames = 20;
    int priorFrames = 0;
    float minDisparity = 47.02f;
    float maxDisparity = 200.0f;
};

}  // namespace BV::Tracking
