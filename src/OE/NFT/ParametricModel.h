#pragma once
// Image targets with an analytic surface: the target's grey image in an
// 8-level box pyramid and the mapping from a target pixel to a surface point
// and its outward normal. Model frame: origin at the image centre, x right,
// y up, z towards the viewer. A plane lies in z = 0 with the image height
// spanning its physical size; a cylinder (axis y) carries the image once
// around a circumference of 1 unit. Read-only after construction apart from
// codeTarget, which creators set right away.

#include <Eigen/Core>
#include <memory>

#include "src/OE/Common/Pose.h"
#include "src/OE/Image/Image.h"

namespace OE {
class ImagePyramid;
}

namespace OE::NFT {

namespace ParametricModelConstants {
constexpr int PYRAMID_LEVELS = 8;
constexpr double CYLINDER_RADIUS = 0.15915494309189535;  // 1 / (2 pi)
}  // namespace ParametricModelConstants

class Model {};

class ParametricModel : public Model {
public:
    explicit ParametricModel(const Image<unsigned char, 4>& rgba);
    explicit ParametricModel(const Image<unsigned char, 1>& grey);
    virtual ~ParametricModel();
    ParametricModel(const ParametricModel&) = delete;
    ParametricModel& operator=(const ParametricModel&) = delete;

    // pixel: level-0 position in the target image.
    virtual void ImageToLandmark(const Eigen::Vector2d& pixel, Eigen::Vector3d& point,
                                 Eigen::Vector3d& normal) const = 0;
    // The pose with the model's fixed axis correction on the right.
    virtual Pose AdjustModelview(const Pose& pose) const;

    std::unique_ptr<ImagePyramid> pyramid;
    bool codeTarget = false;
};

class PlanarModel : public ParametricModel {
public:
    PlanarModel(const Image<unsigned char, 4>& rgba, double physicalSize);
    PlanarModel(const Image<unsigned char, 1>& grey, double physicalSize);

    void ImageToLandmark(const Eigen::Vector2d& pixel, Eigen::Vector3d& point, Eigen::Vector3d& normal) const override;

    double imageWidth;
    double imageHeight;
    double unitsPerPixel;
};

class CylindricalModel : public ParametricModel {
public:
    explicit CylindricalModel(const Image<unsigned char, 4>& rgba);
    explicit CylindricalModel(const Image<unsigned char, 1>& grey);

    void ImageToLandmark(const Eigen::Vector2d& pixel, Eigen::Vector3d& point, Eigen::Vector3d& normal) const override;
    // -90 degrees about x: the cylinder's axis becomes the pose's z.
    Pose AdjustModelview(const Pose& pose) const override;

    double imageWidth;
    double imageHeight;
    double unitsPerPixel;
    double radius = ParametricModelConstants::CYLINDER_RADIUS;
};

}  // namespace OE::NFT
