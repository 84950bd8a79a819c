/*
 * Turns a target image into a grey pyramid and maps its pixels onto a plane or a cylinder. Colour
 * input is first reduced to grey, so both kinds of constructor end in the same pyramid code. The
 * scale fixed at construction is what ImageToLandmark later applies to each pixel.
 */
#include "src/OE/NFT/ParametricModel.h"

#include <cmath>
#include <cstring>

#include "src/OE/Image/ImageConversions.h"
#include "src/OE/Image/ImagePyramid.h"

namespace OE::NFT {

using namespace ParametricModelConstants;

namespace {

std::unique_ptr<ImagePyramid> greyPyramid(const Image<unsigned char, 1>& grey) {
    auto pyramid = std::make_unique<ImagePyramid>(grey.width, grey.height, PYRAMID_LEVELS, ImagePyramid::Box2x2);
    Image<unsigned char, 1>& level0 = pyramid->GetLevelImage(0);
    // Copied row by row through Row, so the two images need not share the same row spacing. Update
    // must come after the copy, since it works from level 0.
    for (int y = 0; y < grey.height; ++y)
        std::memcpy(level0.Row(y), grey.Row(y), static_cast<std::size_t>(grey.width));
    pyramid->Update();
    return pyramid;
}

Image<unsigned char, 1> toGrey(const Image<unsigned char, 4>& rgba) {
    Image<unsigned char, 1> grey(rgba.width, rgba.height);
    RGBA8toMono8(rgba, grey);
    return grey;
}

}  // namespace

ParametricModel::ParametricModel(const Image<unsigned char, 4>& rgba) : pyramid(greyPyramid(toGrey(rgba))) {}

ParametricModel::ParametricModel(const Image<unsigned char, 1>& grey) : pyramid(greyPyramid(grey)) {}

// Defined here because the header only forward-declares ImagePyramid, and destroying the
// unique_ptr needs the complete type.
ParametricModel::~ParametricModel() = default;

Pose ParametricModel::AdjustModelview(const Pose& pose) const { return pose; }

PlanarModel::PlanarModel(const Image<unsigned char, 4>& rgba, double physicalSize)
    : ParametricModel(rgba),
      imageWidth(rgba.width),
      imageHeight(rgba.height),
      unitsPerPixel(physicalSize / rgba.height) {}

PlanarModel::PlanarModel(const Image<unsigned char, 1>& grey, double physicalSize)
    : ParametricModel(grey),
      imageWidth(grey.width),
      imageHeight(grey.height),
      unitsPerPixel(physicalSize / grey.height) {}

void PlanarModel::ImageToLandmark(const Eigen::Vector2d& pixel, Eigen::Vector3d& point, Eigen::Vector3d& normal) const {
    const double s = unitsPerPixel;
    // Image y runs down and model y up, hence the minus. For a 400 x 200 image of size 1, s is
    // 0.005 and pixel (400, 0) maps to (1.0, 0.5, 0). The sizes are stored as doubles, so halving
    // an odd one keeps the half pixel.
    point = Eigen::Vector3d((pixel.x() - imageWidth / 2) * s, -(pixel.y() - imageHeight / 2) * s, 0.0);
    normal = Eigen::Vector3d(0, 0, 1);
}

CylindricalModel::CylindricalModel(const Image<unsigned char, 4>& rgba)
    : ParametricModel(rgba), imageWidth(rgba.width), imageHeight(rgba.height), unitsPerPixel(1.0 / rgba.width) {}

CylindricalModel::CylindricalModel(const Image<unsigned char, 1>& grey)
    : ParametricModel(grey), imageWidth(grey.width), imageHeight(grey.height), unitsPerPixel(1.0 / grey.width) {}

void CylindricalModel::ImageToLandmark(const Eigen::Vector2d& pixel, Eigen::Vector3d& point,
                                       Eigen::Vector3d& normal) const {
    const double s = unitsPerPixel;
    // The centre column has angle 0 and faces +z; column 3/4 of the width has pi/2 and lies on +x.
    // Columns 0 and imageWidth give -pi and pi, so both image edges meet at the back.
    const double theta = 2 * M_PI * (pixel.x() - imageWidth / 2) * s;
    const double sine = std::sin(theta);
    const double cosine = std::cos(theta);
    point = Eigen::Vector3d(radius * sine, -(pixel.y() - imageHeight / 2) * s, radius * cosine);
    normal = Eigen::Vector3d(sine, 0, cosine);
}

Pose CylindricalModel::AdjustModelview(const Pose& pose) const {
    const double h = std::sqrt(0.5);
    return pose * Pose(Eigen::Quaterniond(h, -h, 0, 0), Eigen::Vector3d::Zero());
}

}  // namespace OE::NFT
