/*
 * Keeps a rigid transform together with two values derived from it. rotationMatrix is recomputed
 * as soon as the rotation changes, while the essential matrix is only marked stale and rebuilt
 * when asked for. Code that writes to the public transform directly bypasses both updates, so
 * changes should go through the setters or a new Pose.
 */
#include "src/OE/Common/Pose.h"

#include "src/OE/Common/Rotation.h"
#include "src/OE/Common/Serialise.h"

namespace OE {

Pose::Pose() = default;

Pose::Pose(const Eigen::Vector3d& rotationVector, const Eigen::Vector3d& translation)
    : transform(AxisAngleToQuaternion(rotationVector).normalized(), translation) {
    rotationChanged();
}

Pose::Pose(const Eigen::Quaterniond& rotation, const Eigen::Vector3d& translation)
    : transform(rotation.normalized(), translation) {
    rotationChanged();
}

// The bottom row is ignored, and the upper-left 3x3 block must already be a rotation, as scale or
// shear has no quaternion.
Pose::Pose(const Eigen::Matrix4d& matrix)
    : transform(Eigen::Quaterniond(Eigen::Matrix3d(matrix.topLeftCorner<3, 3>())),
                Eigen::Vector3d(matrix.topRightCorner<3, 1>())) {
    rotationChanged();
}

Pose::Pose(const SE3d& se3) : transform(se3) { rotationChanged(); }

// Translation comes first in the record, the reverse of the constructor's argument order, and must
// stay in step with Serialise.
Pose::Pose(SerialiseReader& reader) {
    Eigen::Vector3d t = Eigen::Vector3d::Zero();
    Eigen::Vector3d r = Eigen::Vector3d::Zero();
    for (int i = 0; i < 3; ++i)
        reader.Read(t[i]);
    for (int i = 0; i < 3; ++i)
        reader.Read(r[i]);
    transform = SE3d(AxisAngleToQuaternion(r).normalized(), t);
    rotationChanged();
}

void Pose::Serialise(SerialiseWriter& writer) const {
    const Eigen::Vector3d r = GetRotation();
    for (int i = 0; i < 3; ++i)
        writer.Write(transform.translation()[i]);
    for (int i = 0; i < 3; ++i)
        writer.Write(r[i]);
}

void Pose::rotationChanged() {
    rotationMatrix = transform.unit_quaternion().toRotationMatrix();
    essentialStale_ = true;
}

void Pose::SetTranslation(const Eigen::Vector3d& translation) {
    transform.translation() = translation;
    // rotationMatrix does not depend on the translation, so only the essential matrix goes stale.
    essentialStale_ = true;
}

void Pose::SetRotation(const Eigen::Vector3d& rotationVector) {
    transform.so3().quaternion() = AxisAngleToQuaternion(rotationVector).normalized();
    // Has to follow the assignment, since it reads the new quaternion.
    rotationChanged();
}

void Pose::SetRotationQuaternion(const Eigen::Quaterniond& rotation) {
    transform.so3().quaternion() = rotation.normalized();
    rotationChanged();
}

Eigen::Vector3d Pose::GetRotation() const { return QuaternionToAxisAngle(transform.unit_quaternion()); }

Pose Pose::Inverse() const {
    // For a unit quaternion the conjugate is the inverse. With a quarter turn about z and t =
    // (1,0,0), the inverse translation is (0,1,0), which the original pose maps back to the
    // origin.
    const Eigen::Quaterniond inverted = transform.unit_quaternion().conjugate().normalized();
    return Pose(SE3d(inverted, -(inverted * transform.translation())));
}

void Pose::Invert() { *this = Inverse(); }

// a * b applies b first, then a.
Pose Pose::operator*(const Pose& other) const { return Pose(transform * other.transform); }

Eigen::Vector3d Pose::operator*(const Eigen::Vector3d& point) const {
    return rotationMatrix * point + transform.translation();
}

// The product is complete before it is assigned, so p *= p works.
Pose& Pose::operator*=(const Pose& other) {
    *this = *this * other;
    return *this;
}

Eigen::Matrix4d Pose::GetMatrix4() const {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = rotationMatrix;
    m.topRightCorner<3, 1>() = transform.translation();
    return m;
}

Eigen::Matrix4f Pose::GetGLModelviewMatrix() const {
    // A half turn about x, as Eigen builds it from an angle of pi.
    const Pose flip(SE3d(Eigen::Quaterniond(6.123233995736766e-17, 1, 0, 0), Eigen::Vector3d::Zero()));
    // Multiplying from the left flips the camera axes and not the world's: camera point (1,2,3)
    // becomes (1,-2,-3).
    const Pose gl = flip * *this;
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    m.topLeftCorner<3, 3>() = gl.rotationMatrix.cast<float>();
    m.topRightCorner<3, 1>() = gl.transform.translation().cast<float>();
    return m;
}

// The reference points into this pose, so its contents change when a later call rebuilds the
// matrix. Although const, the call writes the cache, so threads sharing a pose need their own
// locking.
const Eigen::Matrix3d& Pose::GetEssentialMatrix() const {
    if (essentialStale_) {
        const Eigen::Vector3d& t = transform.translation();
        Eigen::Matrix3d tHat;
        // Filled row by row so that tHat * v equals the cross product t x v.
        tHat << 0, -t.z(), t.y(), t.z(), 0, -t.x(), -t.y(), t.x(), 0;
        essentialMatrix_ = tHat * rotationMatrix;
        essentialStale_ = false;
    }
    return essentialMatrix_;
}

}  // namespace OE
