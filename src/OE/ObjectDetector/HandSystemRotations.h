#pragma once
// The motion sensor to camera rotations the hand detection system keeps.

#include <Eigen/Geometry>

namespace OE::ObjectDetector {

// The landscape rotation the system starts with, or the portrait one.
Eigen::Quaternion<float> defaultImuToCameraRotation(bool portrait);

// The conjugate divided by the squared norm; all zero for a rotation without norm.
Eigen::Quaternion<float> inverseRotation(const Eigen::Quaternion<float>& rotation);

}  // namespace OE::ObjectDetector
