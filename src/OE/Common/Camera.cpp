/*
 * Projects camera-frame points to pixels and takes pixels back to normalised coordinates, using
 * focal lengths in pixels and two radial coefficients. Constructors either start from focal
 * lengths and call deriveFromFocalLengths, or start from angles and compute the focal lengths
 * themselves; fieldOfView is held in radians either way. The fields are public, and assigning
 * focalLength or distortion later does not refresh fieldOfView or hasDistortion, the flag both
 * directions test.
 */
#include "src/OE/Common/Camera.h"

#include <cmath>

#include "src/OE/Common/Serialise.h"

namespace OE {
namespace {

constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;
constexpr double DISTORTION_LIMIT = 1.2;

bool nonZero(double value) { return !(value == 0.0); }  // NaN counts as non-zero

}  // namespace

Camera::Camera(int w, int h, const Eigen::Vector2d& pp, const Eigen::Vector2d& f, const Eigen::Vector2d& k)
    : width(w), height(h), principalPoint(pp), focalLength(f), distortion(k) {
    deriveFromFocalLengths();
}

Camera::Camera(int w, int h, double fovXDegrees, double fovYDegrees, double k1, double k2)
    : width(w), height(h), principalPoint(0.5 * w, 0.5 * h), distortion(k1, k2) {
    fieldOfView = Eigen::Vector2d(fovXDegrees * DEGREES_TO_RADIANS, fovYDegrees * DEGREES_TO_RADIANS);
    // Half the image size over the tangent of half the angle: 640 pixels at 90 degrees give 320 /
    // tan(45°) = 320.
    focalLength = Eigen::Vector2d(0.5 * w / std::tan(fieldOfView.x() / 2), 0.5 * h / std::tan(fieldOfView.y() / 2));
    hasDistortion = nonZero(k1) || nonZero(k2);
}

Camera::Camera(int w, int h, double fovXDegrees) : width(w), height(h), principalPoint(0.5 * w, 0.5 * h) {
    const double fovX = fovXDegrees * DEGREES_TO_RADIANS;
    const double f = 0.5 * w / std::tan(fovX / 2);
    focalLength = Eigen::Vector2d(f, f);
    // The vertical angle follows from the shared focal length: 640x480 at 90 degrees gives f = 320
    // and 2·atan(240 / 320), about 73.7 degrees.
    fieldOfView = Eigen::Vector2d(fovX, 2 * std::atan(0.5 * h / f));
}

Camera::Camera(SerialiseReader& reader) {
    reader.Read(width);
    reader.Read(height);
    reader.Read(focalLength.x());
    reader.Read(focalLength.y());
    reader.Read(distortion.x());
    reader.Read(distortion.y());
    principalPoint = Eigen::Vector2d(0.5 * width, 0.5 * height);
    deriveFromFocalLengths();
}

void Camera::deriveFromFocalLengths() {
    fieldOfView =
        Eigen::Vector2d(2 * std::atan(0.5 * width / focalLength.x()), 2 * std::atan(0.5 * height / focalLength.y()));
    hasDistortion = nonZero(distortion.x()) || nonZero(distortion.y());
}

void Camera::Serialise(SerialiseWriter& writer) const {
    writer.Write(width);
    writer.Write(height);
    writer.Write(focalLength.x());
    writer.Write(focalLength.y());
    writer.Write(distortion.x());
    writer.Write(distortion.y());
}

bool Camera::CameraToIdeal(Eigen::Vector2d& ideal, const Eigen::Vector3d& point) const {
    // The division comes before the depth test, so z = 0 gives non-finite values and negative z a
    // mirrored point; check the result before using ideal.
    ideal = Eigen::Vector2d(point.x() / point.z(), point.y() / point.z());
    return point.z() > 0;
}

bool Camera::CameraToImage(Eigen::Vector2d& pixel, const Eigen::Vector3d& point) const {
    Eigen::Vector2d u(point.x() / point.z(), point.y() / point.z());
    if (hasDistortion) {
        const double r2 = u.squaredNorm();
        if (r2 < DISTORTION_LIMIT)
            u *= 1 + distortion.x() * r2 + distortion.y() * r2 * r2;
    }
    pixel = Eigen::Vector2d(focalLength.x() * u.x() + principalPoint.x(), focalLength.y() * u.y() + principalPoint.y());
    return point.z() > 0;
}

Eigen::Vector2d Camera::ImageToIdeal(const Eigen::Vector2d& pixel) const {
    const Eigen::Vector2d u((pixel.x() - principalPoint.x()) / focalLength.x(),
                            (pixel.y() - principalPoint.y()) / focalLength.y());
    if (!hasDistortion)
        return u;
    const double k1 = distortion.x();
    const double k2 = distortion.y();
    double s = u.squaredNorm();
    // u stays the distorted point while s closes in on the undistorted squared radius. With k1 =
    // 0.1, k2 = 0 and u = (0.5125, 0), s runs 0.2627, 0.2494 and on towards 0.25, so the result is
    // close to (0.5, 0).
    for (int i = 0; i < 4; ++i) {
        const double d = 1 + k1 * s + k2 * s * s;
        s = (u / d).squaredNorm();
    }
    return u / (1 + k1 * s + k2 * s * s);
}

Eigen::Matrix4f Camera::GetGLProjectionMatrix() const {
    Eigen::Matrix4f m = Eigen::Matrix4f::Zero();
    m(0, 0) = static_cast<float>(2 * focalLength.x() / width);
    m(1, 1) = static_cast<float>(2 * focalLength.y() / height);
    m(2, 2) = -1.00002f;
    // Makes clip w equal to -z, so the visible side is negative z, matching the frame of
    // Pose::GetGLModelviewMatrix.
    m(3, 2) = -1.0f;
    m(2, 3) = -0.0200002f;
    return m;
}

}  // namespace OE
