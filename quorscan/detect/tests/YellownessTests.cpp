// The one-pass yellowness against OpenCV's channel operations that define
// it (saturated subtraction, absolute difference, scaled add, threshold),
// over every corner of the colour cube and random pixels, at thresholds
// with and without a fraction; and a frame that is not 8-bit RGB.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "quorscan/detect/Yellowness.h"

namespace quorscan {
namespace {

cv::Mat byChannels(const cv::Mat& rgb) {
    std::vector<cv::Mat> c;
    cv::split(rgb, c);
    cv::Mat degree, shift;
    cv::min(c[0], c[1], degree);
    cv::subtract(degree, c[2], degree);
    cv::absdiff(c[0], c[1], shift);
    cv::scaleAdd(shift, -2.0, degree, degree);
    return degree;
}

TEST(Yellowness, OnePassEqualsTheChannelOperations) {
    cv::Mat rgb(64, 97, CV_8UC3);  // an odd width: no row is a multiple of a vector
    cv::RNG random(7);
    random.fill(rgb, cv::RNG::UNIFORM, 0, 256);
    // Extremes and near-yellows: saturation at both ends and values either
    // side of the thresholds below.
    const cv::Vec3b fixed[] = {{0, 0, 0},       {255, 255, 255}, {255, 255, 0},  {255, 0, 0},     {0, 255, 0},
                               {0, 0, 255},     {255, 0, 255},   {0, 255, 255},  {200, 200, 104}, {200, 200, 103},
                               {201, 200, 103}, {250, 246, 30},  {120, 160, 10}, {97, 97, 0},     {96, 96, 0}};
    for (int k = 0; k < static_cast<int>(std::size(fixed)); ++k) {
        rgb.at<cv::Vec3b>(k / rgb.cols, k % rgb.cols) = fixed[k];
    }
    const cv::Mat expected = byChannels(rgb);
    EXPECT_EQ(cv::norm(yellowness(rgb), expected, cv::NORM_INF), 0.0);
    for (const double threshold : {yellow::THRESHOLD, 96.5, 0.8 * 241, 0.0, 255.0}) {
        cv::Mat mask;
        cv::threshold(expected, mask, threshold, 255, cv::THRESH_BINARY);
        EXPECT_EQ(cv::norm(yellowMask(rgb, threshold), mask, cv::NORM_INF), 0.0) << threshold;
    }
    // A view into a larger frame reads its own pixels.
    const cv::Rect inner(3, 5, 40, 30);
    EXPECT_EQ(cv::norm(yellowness(rgb(inner)), expected(inner), cv::NORM_INF), 0.0);
    // Four channels go through the channel operations.
    cv::Mat rgba;
    cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
    EXPECT_EQ(cv::norm(yellowness(rgba), expected, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace quorscan
