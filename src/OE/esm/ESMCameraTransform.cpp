/*
 * Computes the homography that carries pixels of a first camera into a second under a rotation,
 * with an optional scale, and the derivative of image intensity with respect to those warp
 * parameters. The constructor caches the intrinsics both as scalars and as matrices, then builds
 * the starting homography. After warpParameters changes, UpdateHomography must run again, because
 * homography is a stored result.
 */
#include "src/OE/esm/ESMCameraTransform.h"

#include <cmath>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Rotation.h"

namespace OE {

template <class P>
ESMCameraTransform<P>::ESMCameraTransform(const Camera& first, const Camera& second) {
    focalX = static_cast<float>(second.focalLength.x());
    focalY = static_cast<float>(second.focalLength.y());
    centreX = static_cast<float>(second.principalPoint.x());
    centreY = static_cast<float>(second.principalPoint.y());
    const float fx1 = static_cast<float>(first.focalLength.x());
    const float fy1 = static_cast<float>(first.focalLength.y());
    inverseFocalX = 1.0f / fx1;
    inverseFocalY = 1.0f / fy1;
    inverseCentreX = -static_cast<float>(first.principalPoint.x()) / fx1;
    inverseCentreY = -static_cast<float>(first.principalPoint.y()) / fy1;
    secondCameraMatrix << focalX, 0.0f, centreX, 0.0f, focalY, centreY, 0.0f, 0.0f, 1.0f;
    firstCameraInverse << inverseFocalX, 0.0f, inverseCentreX, 0.0f, inverseFocalY, inverseCentreY, 0.0f, 0.0f, 1.0f;
    UpdateHomography();
}

template <class P>
void ESMCameraTransform<P>::UpdateHomography() {
    Eigen::Matrix3f rotation;
    Rodrigues<float>(warpParameters.template head<3>(), rotation);
    if constexpr (P::RowsAtCompileTime == 4) {
        // The fourth parameter is a logarithm, so the scale stays positive and 0 means a scale of
        // 1.
        const float scale = std::exp(warpParameters[3]);
        const Eigen::Matrix3f s = Eigen::Vector3f(scale, scale, 1.0f).asDiagonal();
        homography = ((secondCameraMatrix * s) * rotation) * firstCameraInverse;
    } else {
        homography = (secondCameraMatrix * rotation) * firstCameraInverse;
    }
}

template <class P>
P ESMCameraTransform<P>::GetJacobian(const Eigen::Vector2f& point, const Eigen::Vector2f& gradient) const {
    const float xn = inverseFocalX * point.x() + inverseCentreX;
    const float yn = inverseFocalY * point.y() + inverseCentreY;
    const float gx = focalX * gradient.x();
    const float gy = focalY * gradient.y();
    // Chain rule through the projection: w is the intensity change per unit change of depth. At
    // the principal point of two equal cameras xn, yn and w are 0, so focal length 75 and gradient
    // (2, 0) give j = (0, 150, 0).
    const float w = (centreX - point.x()) * gradient.x() + (centreY - point.y()) * gradient.y();
    P j;
    j[0] = yn * w - gy;
    j[1] = gx - xn * w;
    j[2] = xn * gy - yn * gx;
    if constexpr (P::RowsAtCompileTime == 4)
        j[3] = xn * gx + yn * gy;
    return j;
}

template class ESMCameraTransform<Eigen::Vector3f>;
template class ESMCameraTransform<Eigen::Vector4f>;

}  // namespace OE
