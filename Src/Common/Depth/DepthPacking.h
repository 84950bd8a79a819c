#pragma once
// Depth maps between metric depth, normalised inverse depth and a packing of
// a [0, 1) value into four bytes (a base-255 fraction) that survives an 8-bit
// RGBA texture. Every function returns a new matrix of the input's size.

#include <opencv2/core/mat.hpp>

namespace BV {

// Per pixel z: g * (z - far) / z clamped to [0, 1], g = near / (near - far):
// 1 at the near distance, 0 at the far one.
cv::Mat_<float> depthToInverseDepth(const cv::Mat_<float>& depth, float nearDistance, float farDistance);
// The inverse of the above, unclamped: z = far * g / (g - v).
cv::Mat_<float> inverseDepthToDepth(const cv::Mat_<float>& inverseDepth, float nearDistance, float farDistance);

// Values are clamped to [0, 0.9999] first.
cv::Mat_<cv::Vec4b> packDepthmap(const cv::Mat_<float>& values);
// With swap, the first and third bytes trade weights (pixels stored BGRA).
cv::Mat_<float> unpackDepthmap(const cv::Mat_<cv::Vec4b>& packed, bool swap);

}  // namespace BV
