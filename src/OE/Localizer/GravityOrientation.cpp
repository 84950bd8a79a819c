/*
 * Turns a view's rotation into the direction of gravity in its image plane, and tests whether a
 * keypoint match turns by the same angle as gravity does between two views. A keyframe stores that
 * direction in whole degrees, given directly or computed when an attitude is set; the match test
 * takes byte angles, so degrees must be quantized first.
 */
#include "src/OE/Localizer/GravityOrientation.h"

#include <cmath>
#include <cstdlib>

namespace OE::Localizer {

namespace {

bool isEmpty(const cv::Mat& m) { return m.data == nullptr || m.total() == 0; }

}  // namespace

std::pair<float, bool> ComputeGravityOrientation(const cv::Mat& rotation, float minTiltDegrees) {
    cv::Mat r;
    rotation.convertTo(r, CV_64F);
    // Multiplying by the transpose makes g minus the third row of the rotation, so an identity
    // rotation gives (0, 0, -1).
    const cv::Mat g = r.t() * (cv::Mat_<double>(3, 1) << 0.0, 0.0, -1.0);
    const double gx = g.at<double>(0);
    const double gy = g.at<double>(1);
    const double gz = g.at<double>(2);
    // The absolute value treats both directions along gravity alike: gz = 1 and gz = -1 give tilt
    // 0.
    const double tilt = std::acos(std::fabs(gz)) * 180.0 / M_PI;
    const float orientation = cv::fastAtan2(static_cast<float>(gy), static_cast<float>(gx));
    return {orientation, !(minTiltDegrees > tilt)};
}

bool CheckGravityOrientation(QuantizedAngle a, QuantizedAngle b, QuantizedAngle c, QuantizedAngle d,
                             QuantizedAngle tolerance) {
    // The byte casts wrap the sum to the shorter way round: a = 10, b = 250 and c = d give -240,
    // which becomes 16.
    const auto x = static_cast<std::int8_t>(static_cast<std::uint8_t>((a.value - b.value) + (d.value - c.value)));
    // Widening to int lets -128 become 128, which still fits the unsigned byte.
    const auto magnitude = static_cast<std::uint8_t>(std::abs(static_cast<int>(x)));
    return magnitude <= tolerance.value;
}

LocalizerKeyframe::LocalizerKeyframe(int id_, const cv::Mat& extrinsic, bool hasAttitude, const cv::Mat& attitude_)
    : id(id_) {
    SetExtrinsicParams(extrinsic);
    SetAttitude(hasAttitude, attitude_);
}

LocalizerKeyframe::LocalizerKeyframe(int id_, bool gravityValid_, float gravityOrientation_)
    : gravityValid(gravityValid_),
      gravityOrientation(static_cast<std::int16_t>(static_cast<int>(gravityOrientation_))),
      id(id_) {}

void LocalizerKeyframe::SetExtrinsicParams(const cv::Mat& extrinsic) {
    if (!isEmpty(extrinsic))
        extrinsic.copyTo(extrinsicParams);
}

void LocalizerKeyframe::SetAttitude(bool hasAttitude, const cv::Mat& attitude_) {
    if (!hasAttitude || isEmpty(attitude_))
        return;
    if (attitude_.rows == 4 && attitude_.cols == 4)
        attitude_(cv::Rect(0, 0, 3, 3)).copyTo(attitude);
    else
        attitude_.copyTo(attitude);
    const auto [orientation, valid] = ComputeGravityOrientation(attitude, GravityConstants::MIN_TILT_DEGREES);
    gravityOrientation = static_cast<std::int16_t>(static_cast<int>(orientation));
    gravityValid = valid;
}

}  // namespace OE::Localizer
