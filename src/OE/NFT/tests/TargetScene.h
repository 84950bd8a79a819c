/*
 * Supplies the scene that the target tests share: a grey picture, one fixed pinhole camera,
 * renders through that camera and frames made from them. The picture from loadTarget goes to a
 * model through imageOf and to the renderers as it is, so model and render use one pixel grid.
 * Both renderers and frameOf take viewCamera, so the pose given to a render is the exact answer to
 * be found in the frame.
 */
#pragma once
// opencv-doc's graf1.png as an image target, and renders of a target seen
// by a camera at a known pose (cv::warpPerspective through the surface's
// homography for planes; per-pixel ray casting for cylinders).

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "src/OE/Common/Camera.h"
#include "src/OE/Image/Image.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/NFT/ParametricModel.h"

namespace OE::NFT::testing {

const std::string GRAF = "/usr/share/doc/opencv-doc/examples/data/graf1.png";

inline cv::Mat loadTarget(int width) {
    cv::Mat grey = cv::imread(GRAF, cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(grey.empty()) << GRAF;
    cv::Mat out;
    // The height follows the picture's aspect ratio in whole pixels. Area averaging keeps fine
    // texture from aliasing when the picture shrinks.
    cv::resize(grey, out, cv::Size(width, grey.rows * width / grey.cols), 0, 0, cv::INTER_AREA);
    return out;
}

inline Image<unsigned char, 1> imageOf(const cv::Mat& grey) {
    Image<unsigned char, 1> image(grey.cols, grey.rows);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            image.Row(y)[x] = grey.at<unsigned char>(y, x);
    return image;
}

inline Camera viewCamera() {
    return Camera(640, 480, Eigen::Vector2d(320, 240), Eigen::Vector2d(600, 600), Eigen::Vector2d::Zero());
}

// The plane target as the camera at `pose` (model to camera) sees it.
inline cv::Mat renderPlanar(const cv::Mat& target, const PlanarModel& model, const Pose& pose) {
    const Camera camera = viewCamera();
    Eigen::Matrix3d K;
    K << camera.focalLength.x(), 0, camera.principalPoint.x(), 0, camera.focalLength.y(), camera.principalPoint.y(), 0,
        0, 1;
    const double s = model.unitsPerPixel;
    Eigen::Matrix3d A;  // target pixel -> model (x, y, 1)
    // Rows run down while model y runs up, hence the -s. Pixel (0, 0) of a 640 by 480 target with
    // s = 1/480 maps to (-2/3, 0.5).
    A << s, 0, -model.imageWidth / 2 * s, 0, -s, model.imageHeight / 2 * s, 0, 0, 1;
    Eigen::Matrix3d plane;
    // Points of the plane have z = 0, so the rotation's third column drops out and the translation
    // takes its place: R * (x, y, 0) + t = [r0 r1 t] * (x, y, 1).
    plane.col(0) = pose.rotationMatrix.col(0);
    plane.col(1) = pose.rotationMatrix.col(1);
    plane.col(2) = pose.Translation();
    // Image and target positions are pixel-grid coordinates, as OpenCV's.
    const Eigen::Matrix3d H = K * plane * A;
    cv::Mat Hcv(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Hcv.at<double>(r, c) = H(r, c);
    cv::Mat out;
    // H maps target to image; without WARP_INVERSE_MAP OpenCV inverts it itself to look up the
    // source of an output pixel.
    cv::warpPerspective(target, out, Hcv, cv::Size(camera.width, camera.height), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar(0));
    return out;
}

// The cylinder target: each camera ray meets the cylinder's front side.
inline cv::Mat renderCylindrical(const cv::Mat& target, const CylindricalModel& model, const Pose& pose) {
    const Camera camera = viewCamera();
    // In model coordinates the cylinder's axis is simply the y axis, so the camera centre and the
    // rays are brought there.
    const Pose inverse = pose.Inverse();
    const Eigen::Vector3d centre = inverse.Translation();
    // -1 marks a pixel whose ray misses. It lies a full pixel outside the target, so the
    // interpolation in remap mixes in no border texels and gives plain black.
    cv::Mat mapX(camera.height, camera.width, CV_32F, cv::Scalar(-1));
    cv::Mat mapY(camera.height, camera.width, CV_32F, cv::Scalar(-1));
    const double r = model.radius;
    for (int y = 0; y < camera.height; ++y)
        for (int x = 0; x < camera.width; ++x) {
            const Eigen::Vector3d ray =
                inverse.rotationMatrix * Eigen::Vector3d((x - camera.principalPoint.x()) / camera.focalLength.x(),
                                                         (y - camera.principalPoint.y()) / camera.focalLength.y(), 1.0);
            // |(c + t d)_xz| = r, nearest t > 0.
            const double a = ray.x() * ray.x() + ray.z() * ray.z();
            const double b = 2 * (centre.x() * ray.x() + centre.z() * ray.z());
            const double c = centre.x() * centre.x() + centre.z() * centre.z() - r * r;
            const double disc = b * b - 4 * a * c;
            if (disc < 0)
                continue;
            // The smaller root is the side facing a camera outside the cylinder. No test against
            // the height is needed: beyond the rim v falls outside the target and remap paints
            // black.
            const double t = (-b - std::sqrt(disc)) / (2 * a);
            if (t <= 0)
                continue;
            const Eigen::Vector3d X = centre + t * ray;
            const double theta = std::atan2(X.x(), X.z());
            // The angle is 0 at the front and grows towards +x. With 1000 columns of 0.001 unit,
            // pi / 2 gives 0.25 * 1000 + 500 = 750, the inverse of ImageToLandmark.
            const double u = theta / (2 * M_PI) / model.unitsPerPixel + model.imageWidth / 2;
            const double v = -X.y() / model.unitsPerPixel + model.imageHeight / 2;
            mapX.at<float>(y, x) = static_cast<float>(u);
            mapY.at<float>(y, x) = static_cast<float>(v);
        }
    cv::Mat out;
    cv::remap(target, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return out;
}

inline std::unique_ptr<FrameData> frameOf(const cv::Mat& grey, int levels = 5) {
    auto frame = std::make_unique<FrameData>(levels, ImagePyramid::Box2x2);
    // The size comes from the camera and just the stride from the Mat, so grey has to be 8-bit and
    // 640 by 480. The default five levels run from 640 down to 40 columns.
    frame->SetImageData(viewCamera(), 0.0, grey.data, grey.step, false);
    return frame;
}

}  // namespace OE::NFT::testing
