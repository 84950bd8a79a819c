#pragma once
// A rigid transform X -> R X + t; a camera pose maps world points into the
// camera frame. The quaternion is kept unit length by every constructor and
// setter except those from a 4x4 matrix and from an SE3, which take it as
// it is. Record: float64 tx, ty, tz, then the rotation vector (48 bytes).

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "src/OE/Common/SE3.h"

namespace OE {

class SerialiseReader;
class SerialiseWriter;

class Pose {
public:
    Pose();
    Pose(const Eigen::Vector3d& rotationVector, const Eigen::Vector3d& translation);
    Pose(const Eigen::Quaterniond& rotation, const Eigen::Vector3d& translation);
    explicit Pose(const Eigen::Matrix4d& matrix);
    explicit Pose(const SE3d& transform);
    explicit Pose(SerialiseReader& reader);

    void Serialise(SerialiseWriter& writer) const;

    void SetTranslation(const Eigen::Vector3d& translation);
    void SetRotation(const Eigen::Vector3d& rotationVector);
    void SetRotationQuaternion(const Eigen::Quaterniond& rotation);
    Eigen::Vector3d GetRotation() const;

    const Eigen::Quaterniond& Quaternion() const { return transform.unit_quaternion(); }
    const Eigen::Vector3d& Translation() const { return transform.translation(); }

    Pose Inverse() const;
    void Invert();
    Pose operator*(const Pose& other) const;
    Eigen::Vector3d operator*(const Eigen::Vector3d& point) const;
    Pose& operator*=(const Pose& other);

    Eigen::Matrix4d GetMatrix4() const;
    // The pose in the OpenGL frame (y up, z backward).
    Eigen::Matrix4f GetGLModelviewMatrix() const;
    // [t]x R, cached until the pose changes.
    const Eigen::Matrix3d& GetEssentialMatrix() const;

    SE3d transform;
    Eigen::Matrix3d rotationMatrix = Eigen::Matrix3d::Identity();

private:
    void rotationChanged();

    mutable Eigen::Matrix3d essentialMatrix_ = Eigen::Matrix3d::Zero();
    mutable bool essentialStale_ = true;
};

}  // namespace OE
