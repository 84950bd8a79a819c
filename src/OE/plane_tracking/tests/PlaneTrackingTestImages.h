#pragma once
// Smoothed-noise frames and exact similarity warps of them for the plane
// tracking tests.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace OE::PlaneTracking::Testing {

inline cv::Mat noiseFrame(int width, int height, double sigma, unsigned seed) {
    cv::Mat noise(height, width, CV_32F);
    cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0.0, 255.0);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), sigma);
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    cv::Mat grey;
    noise.convertTo(grey, CV_8U);
    return grey;
}

// out(S p) = in(p) for the similarity S = [s R | t] about the origin.
inline cv::Mat similarityWarp(const cv::Mat& in, double angle, double scale, double tx, double ty) {
    const cv::Mat m = (cv::Mat_<double>(2, 3) << scale * std::cos(angle), -scale * std::sin(angle), tx,
                       scale * std::sin(angle), scale * std::cos(angle), ty);
    cv::Mat out;
    cv::warpAffine(in, out, m, in.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

}  // namespace OE::PlaneTracking::Testing
