#pragma once
// The pinhole camera of the vision systems with two radial distortion
// coefficients. Camera frame: x right, y down, z forward.
// Record: int32 width, height, float64 fx, fy, k1, k2 (40 bytes); the
// principal point reads back at the image centre.

#include <Eigen/Core>
#include <cstdint>

namespace OE {

class SerialiseReader;
class SerialiseWriter;

class Camera {
public:
    Camera() = default;
    Camera(int width, int height, const Eigen::Vector2d& principalPoint, const Eigen::Vector2d& focalLength,
           const Eigen::Vector2d& distortion);
    // Fields of view in degrees; principal point at the centre.
    Camera(int width, int height, double fovXDegrees, double fovYDegrees, double k1, double k2);
    // Square pixels, no distortion.
    Camera(int width, int height, double fovXDegrees);
    explicit Camera(SerialiseReader& reader);

    void Serialise(SerialiseWriter& writer) const;

    // (X/Z, Y/Z); true when the point is in front of the camera.
    bool CameraToIdeal(Eigen::Vector2d& ideal, const Eigen::Vector3d& point) const;
    // Pixel with distortion (applied only while r^2 < 1.2); written in every case.
    bool CameraToImage(Eigen::Vector2d& pixel, const Eigen::Vector3d& point) const;
    // Undistorted normalised coordinates: exactly four fixed-point updates.
    Eigen::Vector2d ImageToIdeal(const Eigen::Vector2d& pixel) const;
    // Centred perspective projection with near 0.01 and far 1000.
    Eigen::Matrix4f GetGLProjectionMatrix() const;

    std::int32_t width = 0;
    std::int32_t height = 0;
    Eigen::Vector2d principalPoint = Eigen::Vector2d::Zero();
    Eigen::Vector2d focalLength = Eigen::Vector2d::Zero();
    Eigen::Vector2d fieldOfView = Eigen::Vector2d::Zero();
    Eigen::Vector2d distortion = Eigen::Vector2d::Zero();
    bool hasDistortion = false;

private:
    void deriveFromFocalLengths();
};

}  // namespace OE
