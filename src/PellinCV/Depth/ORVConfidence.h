#pragma once
// Per-pixel confidence of a left/right disparity pair, exp(-e / 2) for an
// error e made of the two sides' disagreement and the maps' local gradients,
// and the two consumers of a confidence map. Left disparities are valid when
// d <= 0 (left x matches right x + d), right ones when d >= 0; the matched
// column is x + rint(d). Confidence maps are allocated by the caller.

#include <opencv2/core/mat.hpp>

namespace ORV_STEREO {

class ORVBufferPool;

namespace Confidence {
constexpr float EXP_FLOOR_INPUT = -20.0f;
constexpr float XGRAD_DISCOUNT_DISPARITY = 50.0f;
}  // namespace Confidence

// exp(x) as (1 + max(x, -20) / 1024)^1024, clamped at 0: 1 at 0, 0.367699
// at -1 and 1.691066e-9 for every x <= -20.
float expFast(float x);

// Agreement of the two sides plus their 3x3 morphological gradients.
void ComputeConfidence(ORVBufferPool& pool, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf, cv::Mat& rightConf);
// Gradients only (5x3 cross-rounded element) over `divisor`; a pixel without
// a valid match takes the other side's gradient at its own column.
void ComputeConfidenceGradientOnly(ORVBufferPool& pool, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf,
                                   cv::Mat& rightConf, float divisor);
// Agreement only, over `divisor`; the pool is not used.
void ComputeConfidenceWithoutGrads(ORVBufferPool& pool, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf,
                                   cv::Mat& rightConf, float divisor);
// As ComputeConfidence with horizontal (3x1) gradients; the error is halved
// beyond 50 pixels of disparity.
void ComputeConfidenceWithXGrad(ORVBufferPool& pool, cv::Mat& left, cv::Mat& right, cv::Mat& leftConf,
                                cv::Mat& rightConf);

// conf = 0 where mask is set, else conf * expFast(-2 |a - b|).
void UpdateConfidenceBasedOnDiff(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, cv::Mat& conf);
// disparity += expFast(-10 conf) (filler - disparity), in whole groups of
// four pixels: the last (width mod 4) pixels of a row keep their value.
void FillLowConfidenceWithFiller(const cv::Mat& conf, cv::Mat& disparity, const cv::Mat& filler);

}  // namespace ORV_STEREO
