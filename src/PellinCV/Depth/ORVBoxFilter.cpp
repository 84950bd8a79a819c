/*
 * A thin call to cv::blur; the anchor (-1, -1) centres the window on the pixel.
 */
#include "src/PellinCV/Depth/ORVBoxFilter.h"

#include <opencv2/imgproc.hpp>

namespace ORV_STEREO {

void ORVBoxFilter(ORVBufferPool*, const cv::Mat& source, cv::Mat& destination, cv::Size kernel) {
    cv::blur(source, destination, kernel, cv::Point(-1, -1), cv::BORDER_REFLECT);
}

}  // namespace ORV_STEREO
