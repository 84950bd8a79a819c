#pragma once
// Direct alignment of grey images by efficient second-order minimisation:
// Gauss-Newton steps whose gradient is the mean of the reference gradient and
// the warped image's gradient, with the warp Jacobian at the identity. None
// reports failure: each returns its last estimate.

#include <Eigen/Core>
#include <utility>

#include "src/OE/Common/Pose.h"
#include "src/OE/Image/Image.h"

namespace OE {

class Camera;
class Patch;

namespace ESMConstants {
constexpr int MAX_ITERATIONS = 10;
// Stop once the image origin moves by at most a quarter pixel.
constexpr float STOP_SQUARED_SHIFT = 0.0625f;
// A sample outside the image; any valid sum of samples stays below 10000.
constexpr float INVALID_SAMPLE = 1e20f;
constexpr float VALID_SUM_LIMIT = 10000.0f;
constexpr float MIN_TUKEY_C2 = 100.0f;
}  // namespace ESMConstants

namespace ESM {

// Rotation R with pixel p1 of image1 at K2 R K1^-1 p1 in image2.
Pose EstimateCameraRotation(const Camera& camera1, const Camera& camera2, const Image<unsigned char, 1>& image1,
                            const Image<unsigned char, 1>& image2);
// Rotation and scale with p1 at K2 diag(s, s, 1) R K1^-1 p1.
std::pair<Pose, double> EstimateCameraRotationScale(const Camera& camera1, const Camera& camera2,
                                                    const Image<unsigned char, 1>& image1,
                                                    const Image<unsigned char, 1>& image2);
// The shift d with image2(x + d) ~ image1(x).
Eigen::Vector2d EstimateTranslation(const Image<unsigned char, 1>& image1, const Image<unsigned char, 1>& image2);
// Where sample (4, 4) of the patch lies in the image, within `radius` of
// `centre`; `score`, when given, receives the final NCC (0 when any sample
// of the final window lies outside the image).
Eigen::Vector2d EstimatePatchCentreSubpixel(const Patch& patch, const Image<unsigned char, 1>& image,
                                            const Eigen::Vector2d& centre, double radius, int iterations,
                                            double* score);

}  // namespace ESM
}  // namespace OE
