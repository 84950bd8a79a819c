#pragma once
// A synthetic 3D object for direct-alignment tests: a unit box with a solid
// texture, ray-cast into grey frames at any pose, and its patch hierarchy
// (16-point patches on the faces, point spacing doubling per level) with
// reference intensities sampled from a frame rendered at a reference pose
// and normalised per patch, written with the generated schema classes.

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/core.hpp>

#include "OE/Multiview/patch3d.pb.h"
#include "src/OE/Common/Camera.h"
#include "src/OE/Common/SE3.h"
#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/Image/ImagePyramid.h"

namespace OE::Direct::Testing {

namespace TexturedBoxLimits {
constexpr double HALF_SIDE = 0.5;
constexpr int PATCH_SIDE = 4;
constexpr unsigned char BACKGROUND = 30;
}  // namespace TexturedBoxLimits

// Smooth 3D texture with detail from a few to about a hundred pixels at a
// distance of 3 and a focal length of 500.
inline double boxTexture(const Eigen::Vector3d& p) {
    static const double WAVES[][4] = {{31, 17, -23, 0.3}, {-13, 41, 19, 1.1}, {57, -11, 37, 2.0},
                                      {7, 9, -5, 0.7},    {-71, 33, 53, 1.7}, {23, -61, -29, 2.9}};
    double v = 0.0;
    for (const auto& w : WAVES)
        v += std::sin(w[0] * p.x() + w[1] * p.y() + w[2] * p.z() + w[3]);
    return 128.0 + 18.0 * v;
}

// Pixel-index rays (centre of pixel (0, 0) at (0, 0)), as direct alignment projects.
inline cv::Mat renderBox(const Camera& camera, const SE3d& objectToCamera) {
    cv::Mat image(camera.height, camera.width, CV_8UC1, cv::Scalar(TexturedBoxLimits::BACKGROUND));
    const SE3d cameraToObject = objectToCamera.inverse();
    const Eigen::Vector3d origin = cameraToObject.translation();
    const Eigen::Matrix3d toObject = cameraToObject.rotationMatrix();
    const double h = TexturedBoxLimits::HALF_SIDE;
    for (int v = 0; v < camera.height; ++v)
        for (int u = 0; u < camera.width; ++u) {
            const Eigen::Vector3d ray((u - (camera.principalPoint.x() - 0.5)) / camera.focalLength.x(),
                                      (v - (camera.principalPoint.y() - 0.5)) / camera.focalLength.y(), 1.0);
            const Eigen::Vector3d d = toObject * ray;
            double near = 0.0, far = std::numeric_limits<double>::max();
            bool hit = true;
            for (int k = 0; k < 3 && hit; ++k) {
                if (std::abs(d[k]) < 1e-12) {
                    hit = std::abs(origin[k]) <= h;
                    continue;
                }
                double t0 = (-h - origin[k]) / d[k], t1 = (h - origin[k]) / d[k];
                if (t0 > t1)
                    std::swap(t0, t1);
                near = std::max(near, t0);
                far = std::min(far, t1);
                hit = near <= far;
            }
            if (hit && near > 0.0)
                image.at<unsigned char>(v, u) = cv::saturate_cast<unsigned char>(boxTexture(origin + near * d));
        }
    return image;
}

inline std::unique_ptr<ImagePyramid> pyramidOfBox(const cv::Mat& grey, int levels) {
    auto pyramid = std::make_unique<ImagePyramid>(grey.cols, grey.rows, levels, ImagePyramid::Gaussian);
    grey.copyTo(OpenCVImage(pyramid->GetLevelImage(0)));
    pyramid->Update();
    return pyramid;
}

// Patches on the faces visible from the reference pose, `levels` levels;
// level u spaces its points by baseSpacing·2^u and its patches by four
// point spacings. Intensities sampled bilinearly in the reference frame's
// pyramid level u, then centred and scaled to unit norm.
inline io_varora_multiview::PatchHierarchy boxHierarchy(const Camera& camera, const SE3d& reference, double baseSpacing,
                                                        int levels) {
    const cv::Mat frame = renderBox(camera, reference);
    const auto pyramid = pyramidOfBox(frame, levels);
    const SE3d cameraToObject = reference.inverse();
    io_varora_multiview::PatchHierarchy hierarchy;
    const double h = TexturedBoxLimits::HALF_SIDE;
    for (int u = 0; u < levels; ++u) {
        auto* level = hierarchy.add_level();
        level->set_level(static_cast<unsigned>(u));
        const double spacing = baseSpacing * std::ldexp(1.0, u);
        const double patchStep = 4.0 * spacing;
        const cv::Mat image = OpenCVImage(pyramid->GetLevelImage(u));
        const double s = std::ldexp(1.0, -u);
        for (int axis = 0; axis < 3; ++axis)
            for (double sign : {-1.0, 1.0}) {
                Eigen::Vector3d normal = Eigen::Vector3d::Zero();
                normal[axis] = sign;
                // Only faces that look at the reference camera.
                if ((cameraToObject.translation() - h * normal).dot(normal) <= 0.0)
                    continue;
                // The winding of the first, second and last point runs against
                // the outward normal, which the loader turns outward.
                const int a1 = sign > 0 ? (axis + 2) % 3 : (axis + 1) % 3;
                const int a2 = sign > 0 ? (axis + 1) % 3 : (axis + 2) % 3;
                for (double c1 = -h + patchStep; c1 <= h - patchStep; c1 += patchStep)
                    for (double c2 = -h + patchStep; c2 <= h - patchStep; c2 += patchStep) {
                        std::vector<Eigen::Vector3d> points;
                        std::vector<double> values;
                        bool inside = true;
                        for (int i = 0; i < 16 && inside; ++i) {
                            Eigen::Vector3d p = h * normal;
                            p[a1] = c1 + spacing * ((i % 4) - 1.5);
                            p[a2] = c2 + spacing * ((i / 4) - 1.5);
                            const Eigen::Vector3d q = reference * p;
                            const double x =
                                (camera.focalLength.x() * q.x() / q.z() + camera.principalPoint.x()) * s - 0.5;
                            const double y =
                                (camera.focalLength.y() * q.y() / q.z() + camera.principalPoint.y()) * s - 0.5;
                            inside = x >= 0 && y >= 0 && x < image.cols - 1 && y < image.rows - 1;
                            if (!inside)
                                break;
                            const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
                            const double fx = x - x0, fy = y - y0;
                            const double top =
                                (1 - fx) * image.at<unsigned char>(y0, x0) + fx * image.at<unsigned char>(y0, x0 + 1);
                            const double bottom = (1 - fx) * image.at<unsigned char>(y0 + 1, x0) +
                                                  fx * image.at<unsigned char>(y0 + 1, x0 + 1);
                            points.push_back(p);
                            values.push_back(top + fy * (bottom - top));
                        }
                        if (!inside)
                            continue;
                        double mean = 0.0;
                        for (double v : values)
                            mean += v / 16.0;
                        double norm = 0.0;
                        for (double v : values)
                            norm += (v - mean) * (v - mean);
                        norm = std::sqrt(std::max(norm, 1e-12));
                        auto* patch = level->add_patches();
                        for (int i = 0; i < 16; ++i) {
                            auto* point = patch->add_points();
                            point->mutable_position()->set_x(static_cast<float>(points[i].x()));
                            point->mutable_position()->set_y(static_cast<float>(points[i].y()));
                            point->mutable_position()->set_z(static_cast<float>(points[i].z()));
                            point->set_intensity(static_cast<float>((values[i] - mean) / norm));
                        }
                    }
            }
    }
    return hierarchy;
}

}  // namespace OE::Direct::Testing
