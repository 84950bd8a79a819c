/*
 * Converts a picture to float and subtracts a mean, optionally scaling the difference.
 */
#include "src/OE/cnn-segmentation/Preprocessor.h"

#include <opencv2/core.hpp>

namespace seg {

cv::Mat MeanSubtractor::operator()(const cv::Mat& image) {
    cv::Mat converted;
    // Converting first keeps negative differences: 27 - 127 must give -100, where 8-bit
    // subtraction would saturate at 0.
    image.convertTo(converted, CV_MAKETYPE(CV_32F, image.channels()));
    cv::Mat result;
    cv::subtract(converted, mean, result);
    return result;
}

cv::Mat MeanSubtractorScale::operator()(const cv::Mat& image) {
    cv::Mat result = MeanSubtractor(mean)(image);
    result.convertTo(result, result.type(), scale, 0);
    return result;
}

}  // namespace seg
