#pragma once
// The reduction computed row by row with plain loops only: the reference
// the lane paths are held to.

#include <opencv2/core/mat.hpp>

namespace ORV_STEREO {

void imgResizing4Reference(const cv::Mat& source, cv::Mat& tall, cv::Mat& small);
void imgResizing4WidthOnlyReference(const cv::Mat& source, cv::Mat& output);

}  // namespace ORV_STEREO
