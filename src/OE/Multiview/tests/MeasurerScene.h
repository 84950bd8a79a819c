#pragma once
// A textured plane for the measurer tests: opencv-doc's graf1.png seen by a
// reference camera at the identity pose, the plane z = DEPTH in front of it,
// and renders of that plane from other poses (cv::warpPerspective through the
// plane's homography).

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"

namespace OE::testing {

constexpr double DEPTH = 2.0;
constexpr double FOCAL = 700.0;
const std::string GRAF = "/usr/share/doc/opencv-doc/examples/data/graf1.png";

inline Camera cameraOf(const cv::Mat& grey) {
    return Camera(grey.cols, grey.rows, Eigen::Vector2d(grey.cols / 2.0, grey.rows / 2.0),
                  Eigen::Vector2d(FOCAL, FOCAL), Eigen::Vector2d::Zero());
}

inline std::unique_ptr<FrameData> frameOf(const cv::Mat& grey, int levels = 4) {
    auto frame = std::make_unique<FrameData>(levels, ImagePyramid::Box2x2);
    frame->SetImageData(cameraOf(grey), 0.0, grey.data, grey.step, false);
    return frame;
}

// Rotated by `rotation` about the plane's centre, and at DEPTH / scale from it.
inline Pose viewOf(const Eigen::Matrix3d& rotation, double scale) {
    const Eigen::Vector3d centre(0, 0, DEPTH);
    const Eigen::Vector3d t = Eigen::Vector3d(0, 0, DEPTH / scale) - rotation * centre;
    return Pose(Eigen::Quaterniond(rotation), t);
}

// The plane as the camera at `pose` sees it; pixel centres at i + 0.5.
inline cv::Mat render(const cv::Mat& grey, const Pose& pose) {
    const Camera camera = cameraOf(grey);
    Eigen::Matrix3d K;
    K << FOCAL, 0, camera.principalPoint.x(), 0, FOCAL, camera.principalPoint.y(), 0, 0, 1;
    Eigen::Matrix3d plane = DEPTH * pose.rotationMatrix;
    plane.col(2) += pose.Translation();
    Eigen::Matrix3d S = Eigen::Matrix3d::Identity();
    S(0, 2) = S(1, 2) = -0.5;
    const Eigen::Matrix3d H = S * K * plane * K.inverse() * S.inverse();
    cv::Mat Hcv(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Hcv.at<double>(r, c) = H(r, c);
    cv::Mat out;
    cv::warpPerspective(grey, out, Hcv, grey.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return out;
}

// The landmark on the plane behind reference pixel `pixel`, observed there.
inline Landmark landmarkAt(const Keyframe& reference, const Eigen::Vector2d& pixel, int level = 0,
                           const Eigen::Vector3d& normal = Eigen::Vector3d(0, 0, -1)) {
    const Eigen::Vector2d ideal = reference.frame.camera.ImageToIdeal(pixel);
    const Eigen::Vector3d position = DEPTH * Eigen::Vector3d(ideal.x(), ideal.y(), 1.0);
    const double s = std::ldexp(1.0, level);
    const Keypoint k((pixel.array() + 0.5) / s - 0.5, 1.0, level, 0.0, 2.0);
    return Landmark(position, normal, &reference, k);
}

inline cv::Mat loadGraf() {
    cv::Mat grey = cv::imread(GRAF, cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(grey.empty()) << GRAF;
    return grey;
}

}  // namespace OE::testing
