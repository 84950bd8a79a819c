/*
 * Supplies the two fixed starting rotations and inverts quaternions of any length.
 */
#include "src/OE/ObjectDetector/HandSystemRotations.h"

namespace OE::ObjectDetector {

namespace {
const Eigen::Quaternion<float> INITIAL_IMU_TO_CAMERA(-3.0908620e-8f, -0.70710677f, 0.70710677f, -3.0908620e-8f);
// Eigen's constructor takes w, x, y, z, so this is a quarter turn about z.
const Eigen::Quaternion<float> PORTRAIT_IMU_TO_CAMERA(0.70710677f, 0.0f, 0.0f, 0.70710677f);
}  // namespace

Eigen::Quaternion<float> defaultImuToCameraRotation(bool portrait) {
    return portrait ? PORTRAIT_IMU_TO_CAMERA : INITIAL_IMU_TO_CAMERA;
}

Eigen::Quaternion<float> inverseRotation(const Eigen::Quaternion<float>& rotation) {
    // Dividing by the squared norm also inverts non-unit input: w = 2 gives 2 / 4 = 0.5.
    const float norm = rotation.squaredNorm();
    if (norm > 0.0f)
        return Eigen::Quaternion<float>(rotation.conjugate().coeffs() / norm);
    return Eigen::Quaternion<float>(0.0f, 0.0f, 0.0f, 0.0f);
}

}  // namespace OE::ObjectDetector
