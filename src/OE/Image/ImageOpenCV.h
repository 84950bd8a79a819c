#pragma once
// Zero-copy OpenCV views of vision images: the matrix shares the image's
// buffer and is valid while the image keeps it.

#include <opencv2/core.hpp>

#include "src/OE/Image/Image.h"

namespace OE {

cv::Mat OpenCVImage(Image<unsigned char, 1>& image);
cv::Mat OpenCVImage(Image<float, 1>& image);
cv::Mat OpenCVImage(Image<unsigned char, 4>& image);
const cv::Mat OpenCVImage(const Image<unsigned char, 1>& image);
const cv::Mat OpenCVImage(const Image<float, 1>& image);
const cv::Mat OpenCVImage(const Image<unsigned char, 4>& image);

}  // namespace OE
