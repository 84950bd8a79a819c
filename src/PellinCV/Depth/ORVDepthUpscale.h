#pragma once
// A low-resolution disparity or depth map brought up to a guide's size:
// bilinear resize, then iterations of a 3 x 3 guided filter whose output is
// held inside the k x k range of the values each iteration started from, so
// edges sharpen along the guide without new extremes.

#include <opencv2/core/mat.hpp>

namespace ORV_STEREO {

class ORVBufferPool;

namespace DepthUpscale {
constexpr float EPSILON_SCALED = 6.5536f;
constexpr float EPSILON_PLAIN = 12.25f;
}  // namespace DepthUpscale

// `lowRes` single-channel float; `output` gets the guide's size and the map's
// type. `scaleValues` multiplies by the integer width ratio (disparities).
bool ORVDepthUpscale(int iterations, ORVBufferPool& pool, bool scaleValues, const cv::Mat& guide, const cv::Mat& lowRes,
                     cv::Mat& output, int windowSize);

// The regularisation the call above uses.
inline float depthUpscaleEpsilon(bool scaleValues) {
    return scaleValues ? DepthUpscale::EPSILON_SCALED : DepthUpscale::EPSILON_PLAIN;
}

}  // namespace ORV_STEREO
