#pragma once
// Binary opening by OpenCV's elliptical element, computed row by row of the element:
// erosion (dilation) by a symmetric element is the minimum (maximum) over its rows of
// the picture eroded (dilated) by that row's segment and shifted by the row's offset,
// and the segments of every half-width are grown one column at a time. The work is
// linear in the kernel's side instead of its area; the result equals cv::morphologyEx
// with cv::MORPH_OPEN and its default border, pixel for pixel.

#include <opencv2/core.hpp>

namespace quorscan {

// `mask` is CV_8UC1; `side` odd and at least 1; `opened` may be `mask`.
void openWithEllipse(const cv::Mat& mask, cv::Mat& opened, int side);

}  // namespace quorscan
