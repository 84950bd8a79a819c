/*
 * Builds pictures whose true motion is known and measures how well a flow explains a pair of them.
 * The noise comes from a seeded generator, so equal arguments give equal pixels on repeated calls.
 * The usual chain is a noise picture, a shifted copy of it, then a pyramid of both.
 */
#pragma once
// Frames for the dense-flow tests: smoothed noise, sub-pixel shifts of it
// and the opencv-doc frame pairs, as OpenCV matrices and vision pyramids.

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/Image/ImagePyramid.h"

namespace OE::FlowTesting {

inline const std::string OPENCV_DATA = "/usr/share/doc/opencv-doc/examples/data/";

inline cv::Mat readGrey(const std::string& name) { return cv::imread(OPENCV_DATA + name, cv::IMREAD_GRAYSCALE); }

inline cv::Mat smoothNoise(int width, int height, double sigma, unsigned seed) {
    cv::Mat noise(height, width, CV_32FC1);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 255.0);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), sigma);
    // Blurring pulls the values toward their mean, so they are stretched back to 0..255 before
    // rounding to bytes. A one-pixel picture has no range to stretch and comes out as 0.
    cv::normalize(smooth, smooth, 0, 255, cv::NORM_MINMAX);
    cv::Mat grey;
    smooth.convertTo(grey, CV_8UC1);
    return grey;
}

// out(x + dx, y + dy) = in(x, y), bilinear, replicated borders.
inline cv::Mat shifted(const cv::Mat& in, double dx, double dy) {
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat out;
    // warpAffine takes m as the forward map and inverts it itself, so a positive dx moves the
    // content to the right.
    cv::warpAffine(in, out, m, in.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

inline std::unique_ptr<ImagePyramid> pyramidOf(const cv::Mat& grey, int levels) {
    auto pyramid = std::make_unique<ImagePyramid>(grey.cols, grey.rows, levels, ImagePyramid::Gaussian);
    grey.copyTo(OpenCVImage(pyramid->GetLevelImage(0)));
    pyramid->Update();
    return pyramid;
}

// Mean over the pixels of |second(p + flow(p)) − first(p)|.
inline double photometricError(const cv::Mat& first, const cv::Mat& second, const cv::Mat& fx, const cv::Mat& fy) {
    cv::Mat mapX(first.size(), CV_32F), mapY(first.size(), CV_32F);
    for (int r = 0; r < first.rows; ++r)
        for (int c = 0; c < first.cols; ++c) {
            mapX.at<float>(r, c) = static_cast<float>(c) + fx.at<float>(r, c);
            mapY.at<float>(r, c) = static_cast<float>(r) + fy.at<float>(r, c);
        }
    cv::Mat warped, a, b;
    // Floats keep the sign of the difference; an 8-bit subtraction would clamp negative values to
    // 0 and halve the error.
    second.convertTo(b, CV_32F);
    first.convertTo(a, CV_32F);
    cv::remap(b, warped, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return cv::mean(cv::abs(warped - a))[0];
}

}  // namespace OE::FlowTesting
