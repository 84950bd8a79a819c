#include "quorscan/detect/Yellowness.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorscan {

namespace {
constexpr double HUE_SHIFT_WEIGHT = 2.0;
}  // namespace

cv::Mat yellowness(const cv::Mat& rgb) {
    std::vector<cv::Mat> channels;
    cv::split(rgb, channels);
    cv::Mat degree;
    cv::Mat hueShift;
    cv::min(channels[0], channels[1], degree);
    cv::subtract(degree, channels[2], degree);
    cv::absdiff(channels[0], channels[1], hueShift);
    cv::scaleAdd(hueShift, -HUE_SHIFT_WEIGHT, degree, degree);
    return degree;
}

cv::Mat yellowMask(const cv::Mat& rgb, double threshold) {
    cv::Mat mask;
    cv::threshold(yellowness(rgb), mask, threshold, 255, cv::THRESH_BINARY);
    return mask;
}

double peakYellowness(const cv::Mat& rgb) {
    const cv::Mat degrees = yellowness(rgb);
    std::array<int, 256> histogram{};
    int total = 0;
    for (int y = 0; y < degrees.rows; ++y) {
        const std::uint8_t* row = degrees.ptr<std::uint8_t>(y);
        for (int x = 0; x < degrees.cols; ++x) {
            if (row[x] > yellow::THRESHOLD) {
                ++histogram[row[x]];
                ++total;
            }
        }
    }
    if (total == 0) {
        return 0.0;
    }
    int peak = 255;
    for (int above = 0; peak > 0 && above + histogram[static_cast<std::size_t>(peak)] < total * yellow::PEAK_SHARE;
         --peak) {
        above += histogram[static_cast<std::size_t>(peak)];
    }
    return peak;
}

double strongYellowThreshold(const cv::Mat& rgb, double share) {
    const double strong = share * peakYellowness(rgb);
    return strong > yellow::THRESHOLD ? strong : 0.0;
}

}  // namespace quorscan
