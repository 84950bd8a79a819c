#pragma once
// Gravity in the image plane of a view, and the check of a feature match
// against it: the keypoints' rotation must agree with the rotation between
// the gravity directions of the model view and the frame.

#include <cstdint>
#include <opencv2/core.hpp>
#include <utility>
#include <vector>

#include "src/OE/Localizer/QuantizedAngle.h"

namespace OE::Localizer {

using QuantizedAngle = QuantizedAngleRepresentation<unsigned char, float>;

// R: 3 x 3 doubles. Orientation in degrees [0, 360); invalid when the view
// looks within `minTiltDegrees` of straight along gravity.
std::pair<float, bool> ComputeGravityOrientation(const cv::Mat& rotation, float minTiltDegrees);

// |(a - b) + (d - c)| (signed byte) <= tolerance; a, b the model and frame
// keypoint orientations, c, d the model view and frame gravity orientations.
bool CheckGravityOrientation(QuantizedAngle a, QuantizedAngle b, QuantizedAngle c, QuantizedAngle d,
                             QuantizedAngle tolerance);

namespace GravityConstants {
constexpr float MIN_TILT_DEGREES = 10.0f;
}

// The reference view of a natural-feature target.
struct LocalizerKeyframe {
    LocalizerKeyframe(int id, const cv::Mat& extrinsic, bool hasAttitude, const cv::Mat& attitude);
    LocalizerKeyframe(int id, bool gravityValid, float gravityOrientation);

    void SetExtrinsicParams(const cv::Mat& extrinsic);
    // A 4 x 4 matrix gives its rotation block; nothing happens without an attitude.
    void SetAttitude(bool hasAttitude, const cv::Mat& attitude);

    cv::Mat attitude;
    cv::Mat extrinsicParams;
    bool gravityValid = false;
    std::int16_t gravityOrientation = 0;
    std::int32_t id = 0;
    std::vector<std::int32_t> pointIndices;
    bool modelFlag = false;
};

}  // namespace OE::Localizer
