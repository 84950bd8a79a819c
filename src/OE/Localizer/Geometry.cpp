/*
 * Maps normalised image coordinates to points and normals on a flat or cylindrical target and
 * spreads sample positions over it. The image size setters derive the surface extents from the
 * pixel ratio, and the position mapping and the sampling read those extents, so both pixel
 * dimensions must be set first. Each shape hands its own extents to one shared sampler.
 */
#include "src/OE/Localizer/Geometry.h"

#include <algorithm>
#include <cmath>

namespace OE::Localizer {
namespace {

constexpr double TWO_PI = 6.283185307179586;

// The angle around the axis: the difference in float, the product in double.
float angleOf(float u) { return static_cast<float>(static_cast<double>(u - 0.5f) * TWO_PI); }

}  // namespace

int Geometry::getUniformUVSamples(int n, float extentWidth, float extentHeight, std::vector<cv::Point_<float>>& out) {
    out.clear();
    if (n <= 0)
        return 0;
    const float step = std::min(extentWidth, extentHeight) / static_cast<float>(n);
    // The negated test also stops a NaN step, which would otherwise reach the integer casts below.
    if (!(step > 0))
        return 0;
    // A partial cell is dropped and the remaining cells stretch to fill the side: extents 1.3 by 1
    // with n = 2 give step 0.5, floor(2.6) = 2 columns, and u = 0.25 and 0.75.
    const int columns = static_cast<int>(std::floor(extentWidth / step));
    const int rows = static_cast<int>(std::floor(extentHeight / step));
    out.reserve(static_cast<std::size_t>(columns) * rows);
    for (int i = 0; i < rows; ++i) {
        const float v = (static_cast<float>(i) + 0.5f) / static_cast<float>(rows);
        for (int j = 0; j < columns; ++j)
            out.emplace_back((static_cast<float>(j) + 0.5f) / static_cast<float>(columns), v);
    }
    return static_cast<int>(out.size());
}

cv::Point3_<float> Plane::getPosition(const cv::Point_<float>& uv) const {
    // v runs down the image while y runs up, so v = 0 maps to +height / 2.
    return {(uv.x - 0.5f) * width, (0.5f - uv.y) * height, 0.0f};
}

cv::Point3_<float> Plane::getNormal(const cv::Point_<float>&) const { return {0.0f, 0.0f, 1.0f}; }

int Plane::getUniformUVSamples(int n, std::vector<cv::Point_<float>>& out) const {
    return Geometry::getUniformUVSamples(n, width, height, out);
}

void Plane::setImageHeight(float pixels) {
    imageHeight = pixels;
    updateExtent();
}

void Plane::setImageWidth(float pixels) {
    imageWidth = pixels;
    updateExtent();
}

void Plane::updateExtent() {
    width = imageWidth / imageHeight;
    height = 1;
}

cv::Point3_<float> Cylinder::getPosition(const cv::Point_<float>& uv) const {
    const float theta = angleOf(uv.x);
    // u = 0.5 gives angle 0, on +z; u = 0.75 gives a quarter turn, on +x.
    return {std::sin(theta) * radius, (0.5f - uv.y) * height, std::cos(theta) * radius};
}

cv::Point3_<float> Cylinder::getNormal(const cv::Point_<float>& uv) const {
    const float theta = angleOf(uv.x);
    return {std::sin(theta), 0.0f, std::cos(theta)};
}

int Cylinder::getUniformUVSamples(int n, std::vector<cv::Point_<float>>& out) const {
    return Geometry::getUniformUVSamples(n, static_cast<float>(radius * TWO_PI), height, out);
}

void Cylinder::setImageHeight(float pixels) {
    imageHeight = pixels;
    height = imageHeight / imageWidth;
}

void Cylinder::setImageWidth(float pixels) {
    imageWidth = pixels;
    height = imageHeight / imageWidth;
}

}  // namespace OE::Localizer
