#pragma once
// Steps the plane pose conversions share, kept inside the module.

#include <opencv2/core.hpp>

namespace OE::PlaneTracking::Detail {

// Rz(angle)·Ry(angleY)·Rx(angleX), 3 × 3 single precision.
cv::Mat convertToRotationMatrix(float angle, float angleX, float angleY);
// The undistorted position of a distorted pixel by fixed-point iteration on
// the radius; unchanged without a camera (focal <= 0).
cv::Point2f undistortPoint(float x, float y, float focal, float cx, float cy, float k1, float k2);

}  // namespace OE::PlaneTracking::Detail
