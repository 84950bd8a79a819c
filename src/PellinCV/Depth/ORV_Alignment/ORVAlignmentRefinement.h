#pragma once
// Sub-pixel refinement of the coarse alignment matches: pyramidal
// Lucas-Kanade flow on edge images at half the rectified calibration width
// tracks each right point into the left image from its coarse partner (and,
// optionally, back), and drops pairs the flow lost, moved too far or matched
// badly.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORV_lkpyramid.h"

namespace ORV_STEREO {

class ORVCommonStereoData;

namespace RefinementDefaults {
constexpr float FLOW_MAX_SHIFT = 8.0f;   // px
constexpr float FLOW_MAX_ERROR = 20.0f;  // strict
constexpr int MAX_MATCH_COUNT = 100000;  // pairs the flow buffer holds
}  // namespace RefinementDefaults

// The flow settings of the refinement: 11 x 11 window, two levels above the
// base, 20 iterations or a step below 0.1, starting from the given positions.
ORV_SparsePyrLKOpticalFlow refinementFlow();

// Both gray images in one pooled block (stacked halves), and the reduced
// pair in another when the views are reduced; left and right view the block
// at half the rectified calibration width.
struct ORVRefinementImages {
    PooledMat gray;
    PooledMat reduced;
    cv::Mat left;
    cv::Mat right;
};

// Gray images of the record's full-resolution rectified views, reduced by
// two when they are as wide as the calibration. Throws std::runtime_error
// for an empty left view ("leftOrigResRectifiedRGB is empty!") and for a
// width ratio other than 1 or 2 ("Unsupported RectScale value =<n>").
void PrepareImgsForRefinement(ORVCommonStereoData& data, ORVRefinementImages& images);

namespace FlowBufferLayout {
constexpr int BYTES_PER_PAIR = 26;
// Byte offsets in units of the capacity m.
constexpr int FORWARD_STATUS = 0;    // uint8
constexpr int FORWARD_ERROR = 1;     // float
constexpr int BACKWARD_STATUS = 5;   // uint8
constexpr int BACKWARD_ERROR = 6;    // float
constexpr int FORWARD_POINTS = 10;   // 2 floats
constexpr int BACKWARD_POINTS = 18;  // 2 floats
}  // namespace FlowBufferLayout

// The per-pair arrays of one refinement, n x 1 views of one pooled column of
// 26 bytes per possible pair. Errors of pairs the flow does not report on
// stay +infinity, so they fail the error test.
struct ORVFlowArrays {
    cv::Mat forwardStatus, backwardStatus;  // CV_8UC1
    cv::Mat forwardError, backwardError;    // CV_32FC1
    cv::Mat forward, backward;              // CV_32FC2
};

// Grabs the column for `capacity` pairs (at least n; rounded up to a multiple
// of 4, which keeps the floats aligned) into `buffer` and lays the arrays of
// n pairs over it; their contents are undefined.
ORVFlowArrays carveFlowArrays(PooledMat& buffer, ORVBufferPool& pool, int capacity, int n);

// Keeps, in order, the pairs both passes found (backward status consulted
// when the backward pass ran), moved less than `tolerance` px and matched
// with errors below `maxError`; survivors take the refined positions, and the
// forward status of a dropped pair becomes 0.
void keepRefinedPairs(std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right, ORVFlowArrays& flow,
                      float tolerance, float maxError);

// Refines the pairs in place; an empty left list returns at once. The flow
// arrays are sized by `maxMatchCount` (more when there are more pairs), so
// that the pool hands the same column back every frame.
void IncreaseMatchingAccuracy(ORVBufferPool& pool, const ORV_SparsePyrLKOpticalFlow& flow,
                              std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right, float tolerance,
                              const cv::Mat& leftEdges, const cv::Mat& rightEdges, bool backward,
                              int maxMatchCount = RefinementDefaults::MAX_MATCH_COUNT,
                              float maxError = RefinementDefaults::FLOW_MAX_ERROR);

}  // namespace ORV_STEREO
