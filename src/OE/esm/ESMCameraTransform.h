#pragma once
// The homography H = K2 * [S] * R * K1^-1 of a pure camera rotation (and, for
// four parameters, a log image scale) and the intensity Jacobian of one
// pixel at the identity warp. P is Eigen::Vector3f (rotation vector) or
// Eigen::Vector4f (rotation vector, log scale).

#include <Eigen/Core>

namespace OE {

class Camera;

template <class P>
class ESMCameraTransform {
public:
    // Intrinsics of the first camera (inverted) and the second; zero warp.
    ESMCameraTransform(const Camera& first, const Camera& second);

    void UpdateHomography();
    P GetJacobian(const Eigen::Vector2f& point, const Eigen::Vector2f& gradient) const;

    P warpParameters = P::Zero();
    float focalX = 0.0f;
    float focalY = 0.0f;
    float centreX = 0.0f;
    float centreY = 0.0f;
    float inverseFocalX = 0.0f;
    float inverseFocalY = 0.0f;
    float inverseCentreX = 0.0f;
    float inverseCentreY = 0.0f;
    Eigen::Matrix3f secondCameraMatrix = Eigen::Matrix3f::Identity();
    Eigen::Matrix3f firstCameraInverse = Eigen::Matrix3f::Identity();
    Eigen::Matrix3f homography = Eigen::Matrix3f::Identity();
};

extern template class ESMCameraTransform<Eigen::Vector3f>;
extern template class ESMCameraTransform<Eigen::Vector4f>;

}  // namespace OE
