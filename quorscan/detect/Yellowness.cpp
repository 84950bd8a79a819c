#include "quorscan/detect/Yellowness.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorscan {

namespace {
constexpr double HUE_SHIFT_WEIGHT = 2.0;
constexpr int HUE_SHIFT = 2;  // HUE_SHIFT_WEIGHT in integers

// min(R, G) - B less twice |R - G| in one pass over 8-bit RGB: the same
// saturated value as the channel operations give (the first subtraction's
// floor at 0 changes nothing, the second's holds it), without the channel
// copies and the three intermediate images.
template <class Store>
void eachYellowness(const cv::Mat& rgb, cv::Mat& out, Store store) {
    out.create(rgb.size(), CV_8UC1);
    // Rows in parallel, as the channel operations run.
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const std::uint8_t* p = rgb.ptr<std::uint8_t>(y);
            std::uint8_t* o = out.ptr<std::uint8_t>(y);
            for (int x = 0; x < rgb.cols; ++x) {
                const int r = p[3 * x];
                const int g = p[3 * x + 1];
                const int v = std::min(r, g) - p[3 * x + 2] - HUE_SHIFT * std::abs(r - g);
                o[x] = store(v < 0 ? 0 : v);
            }
        }
    });
}

cv::Mat channelYellowness(const cv::Mat& rgb) {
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

}  // namespace

cv::Mat yellowness(const cv::Mat& rgb) {
    if (rgb.type() != CV_8UC3) {
        return channelYellowness(rgb);
    }
    cv::Mat degree;
    eachYellowness(rgb, degree, [](int v) { return static_cast<std::uint8_t>(v); });
    return degree;
}

cv::Mat yellowMask(const cv::Mat& rgb, double threshold) {
    cv::Mat mask;
    if (rgb.type() != CV_8UC3) {
        cv::threshold(channelYellowness(rgb), mask, threshold, 255, cv::THRESH_BINARY);
        return mask;
    }
    // An 8-bit threshold compares with its floor, as OpenCV's does.
    const int least = static_cast<int>(std::floor(threshold));
    eachYellowness(rgb, mask, [least](int v) { return static_cast<std::uint8_t>(v > least ? 255 : 0); });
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
