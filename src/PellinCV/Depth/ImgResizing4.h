#pragma once
// Quarter-size reduction of 8-bit three-channel stereo images in one pass.
// ImgResizing4 gives the image reduced four times in height (8-tap vertical
// filter, then a 5-tap horizontal smoothing) and the image reduced four times
// in both directions (mean of four pixels of the first); ImgResizing4_widthOnly
// averages four neighbouring pixels of each row. Rows run in stripes over the
// stereo thread count.

#include <opencv2/core/mat.hpp>

namespace ORV_STEREO {

// `source`: non-empty, 8-bit, 3 channels, rows and columns multiples of 4;
// otherwise std::runtime_error "Bad input format in ImgResizing4". Outputs of
// the right size and type are written in place, others are re-created.
void ImgResizing4(const cv::Mat& source, cv::Mat& tall, cv::Mat& small);
// As above for the width only (rows need not be a multiple of 4); the error
// reads "Bad input format in ImgResizing4_widthOnly".
void ImgResizing4_widthOnly(const cv::Mat& source, cv::Mat& output);

}  // namespace ORV_STEREO
