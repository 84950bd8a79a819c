#pragma once
// Test images for direct alignment: smoothed noise, the opencv-doc frames and
// exact warps of them.

#include <Eigen/Core>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "src/OE/Common/Camera.h"
#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/Multiview/FrameData.h"

namespace OE::Direct::Testing {

inline const std::string OPENCV_DATA = "/usr/share/doc/opencv-doc/examples/data/";

inline cv::Mat readGrey(const std::string& name) { return cv::imread(OPENCV_DATA + name, cv::IMREAD_GRAYSCALE); }

// Gaussian-smoothed uniform noise stretched to 0..255.
inline cv::Mat smoothNoise(int width, int height, double sigma, unsigned seed) {
    cv::Mat noise(height, width, CV_32FC1);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 255.0);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), sigma);
    cv::normalize(smooth, smooth, 0, 255, cv::NORM_MINMAX);
    cv::Mat grey;
    smooth.convertTo(grey, CV_8UC1);
    return grey;
}

// out(H p) = in(p), H in pixel-index coordinates.
inline cv::Mat warpHomography(const cv::Mat& in, const Eigen::Matrix3d& h) {
    cv::Mat hm(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            hm.at<double>(r, c) = h(r, c);
    cv::Mat out;
    cv::warpPerspective(in, out, hm, in.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

inline OE::Camera pinhole(int width, int height, double focal, double k1 = 0.0, double k2 = 0.0) {
    return OE::Camera(width, height, Eigen::Vector2d(width / 2.0, height / 2.0), Eigen::Vector2d(focal, focal),
                      Eigen::Vector2d(k1, k2));
}

// Level-0 pixel-index matrix K: u = fx·x + cx − 0.5.
inline Eigen::Matrix3d pixelMatrix(const OE::Camera& camera) {
    Eigen::Matrix3d k = Eigen::Matrix3d::Identity();
    k(0, 0) = camera.focalLength.x();
    k(1, 1) = camera.focalLength.y();
    k(0, 2) = camera.principalPoint.x() - 0.5;
    k(1, 2) = camera.principalPoint.y() - 0.5;
    return k;
}

inline void setFrame(OE::FrameData& frame, const OE::Camera& camera, const cv::Mat& grey) {
    CV_Assert(grey.isContinuous() && grey.type() == CV_8UC1);
    frame.SetImageData(camera, 0.0, grey.data, static_cast<unsigned long>(grey.step), false);
}

}  // namespace OE::Direct::Testing
