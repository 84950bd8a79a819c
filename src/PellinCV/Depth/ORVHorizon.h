#pragma once
// The device attitude of the current frame and what follows from it: the
// IMU angles adjusted by the stereo alignment rotation, whether the horizon
// crosses the frame (or the camera looks up or down) and the ground region
// as a polygon of 3 to 5 vertices whose first two lie on the horizon.
// Angles (x, y, z) compose as Rz(z) Ry(y) Rx(x); all angles 0 looks down.

#include <opencv2/core/matx.hpp>

#include <cstdint>

namespace ORV_STEREO {

class ORVCommonData;
class ORVCommonStereoData;
struct ORVTransformedCameraModel;

namespace Horizon {
constexpr std::uint8_t CROSSING = 0;
constexpr std::uint8_t LOOKING_UP = 1;
constexpr std::uint8_t LOOKING_DOWN = 2;
constexpr float FAR = 10000000.0f;
}  // namespace Horizon

cv::Matx33f attitudeRotation(float x, float y, float z);
cv::Vec3f attitudeAngles(const cv::Matx33f& m);

// Stores the raw angles and, when the alignment is valid, the attitude
// times the inverse alignment rotation as the adjusted angles.
void ComputeAdjustedIMUAngles(ORVCommonStereoData* data, const cv::Vec<float, 3>& angles);
// The horizon state and, when the horizon crosses the frame, the ground
// polygon of the left camera at the adjusted x and y angles.
void ComputeHorizon(ORVCommonData* data);
// The ground polygon of `camera` (already turned to the attitude); false when
// the horizon does not split the frame into two regions.
bool ComputeGroundPolygon(ORVTransformedCameraModel& camera, ORVCommonData* data);

}  // namespace ORV_STEREO
