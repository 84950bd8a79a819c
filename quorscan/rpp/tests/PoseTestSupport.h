#pragma once
// Squares seen from known poses, for the pose solver's tests and benchmark.

#include <opencv2/core.hpp>

#include <cmath>
#include <random>

#include "quorscan/rpp/PoseMath.h"

namespace RPP::testing {

// The tracker's model: a unit square in z = 0, corners TL, TR, BL, BR.
inline cv::Mat unitSquare() {
    return (cv::Mat_<double>(3, 4) << -0.5, 0.5, -0.5, 0.5, 0.5, 0.5, -0.5, -0.5, 0, 0, 0, 0);
}

// Rotation by `tilt` about an axis in the image plane at `azimuth`, then `spin` about the optical axis.
inline cv::Mat poseRotation(double tiltDegrees, double azimuthDegrees, double spinDegrees) {
    const double d = 3.141592653589793 / 180.0;
    const cv::Vec<double, 3> axis(std::cos(azimuthDegrees * d), std::sin(azimuthDegrees * d), 0.0);
    const cv::Mat tilt = quat2mat(Quaternion_byAngleAndVector(tiltDegrees * d, axis));
    const cv::Mat spin = RpyMat({0.0, 0.0, spinDegrees * d});
    return spin * tilt;
}

// Normalised image points (x, y, 1) of the model under R, t, with Gaussian
// pixel noise of sigma at focal length f.
inline cv::Mat project(const cv::Mat& model, const cv::Mat& R, const cv::Mat& t, double sigmaPixels = 0.0,
                       double focal = 800.0, std::mt19937* random = nullptr) {
    cv::Mat camera = Xform(model, R, t);
    cv::Mat image(3, model.cols, CV_64F);
    std::normal_distribution<double> noise(0.0, sigmaPixels / focal);
    for (int j = 0; j < model.cols; ++j) {
        const double z = camera.at<double>(2, j);
        image.at<double>(0, j) = camera.at<double>(0, j) / z + (random ? noise(*random) : 0.0);
        image.at<double>(1, j) = camera.at<double>(1, j) / z + (random ? noise(*random) : 0.0);
        image.at<double>(2, j) = 1.0;
    }
    return image;
}

// The angle in degrees of the rotation that takes A to B.
inline double rotationDistanceDegrees(const cv::Mat& A, const cv::Mat& B) {
    const cv::Mat D = A.t() * B;
    const double c = std::max(-1.0, std::min(1.0, (cv::trace(D)[0] - 1.0) / 2.0));
    return std::acos(c) * 180.0 / 3.141592653589793;
}

}  // namespace RPP::testing
