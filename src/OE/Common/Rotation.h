#pragma once
// Rotation conversions: rotation vectors (axis times angle in radians),
// Eigen quaternions (stored x, y, z, w) and rotation matrices.

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace OE {

// R from the rotation vector r, and when `jacobian` is given the 3x9
// derivative of R (row-major elements, column 3*row + col) by r_i in row i,
// laid out as OpenCV's.
template <class T>
void Rodrigues(const Eigen::Matrix<T, 3, 1>& r, Eigen::Matrix<T, 3, 3>& R, Eigen::Matrix<T, 3, 9>* jacobian = nullptr);

extern template void Rodrigues<float>(const Eigen::Matrix<float, 3, 1>&, Eigen::Matrix<float, 3, 3>&,
                                      Eigen::Matrix<float, 3, 9>*);
extern template void Rodrigues<double>(const Eigen::Matrix<double, 3, 1>&, Eigen::Matrix<double, 3, 3>&,
                                       Eigen::Matrix<double, 3, 9>*);

Eigen::Quaterniond AxisAngleToQuaternion(const Eigen::Vector3d& rotationVector);
// The angle lies in [0, pi].
Eigen::Vector3d QuaternionToAxisAngle(const Eigen::Quaterniond& q);

}  // namespace OE
