#pragma once
// Learns the rigid transform T that carries a second camera-to-world pose
// stream (the device's own motion) into a first (the camera in a target's
// frame) from pairs of their poses, and maps later device poses through it.
// The estimate is a robust medoid of the first measurements, then a
// recursive smoothing on SE(3) of the measurements that agree with the
// medoid of the spatially distinct ones. state: 0 collecting, 1 warming up
// (three measurements), 2 filtering (windowLength measurements).

#include <TooN/se3.h>
#include <deque>
#include <vector>

#include "src/OE/Common/Pose.h"

namespace OE::NFT {

namespace RollingFilterConstants {
constexpr double WARM_UP_SCALE = 0.08726646259971647;     // 5 degrees
constexpr double OUTLIER_ANGLE = 0.17453292519943295;     // 10 degrees
constexpr double CLOSE_POSE_ANGLE = 0.08726646259971647;  // 5 degrees
constexpr double CLOSE_POSE_TRANSLATION = 0.2;
constexpr std::size_t MAX_TRANSFORMS = 20;
constexpr std::size_t MAX_DEVICE_POSES = 40;
}  // namespace RollingFilterConstants

namespace Internal {
// The rigid transform of a pose, its rotation re-orthonormalised row by row.
TooN::SE3<double> ToSE3(const Pose& pose);
Pose ToPose(const TooN::SE3<double>& transform);
// Rotation angle of a transform (length of its rotation vector).
double RotationAngle(const TooN::SE3<double>& transform);
// The candidate least in sum of 0.5 ln(1 + angle^2 / scale) to all others
// (rotations only); the earlier one on ties; identity when none qualifies.
TooN::SE3<double> GetMedoidPoseByAngle(const std::deque<TooN::SE3<double>>& transforms, double scale);
// Some pose q with q pose^-1 turned less than 5 degrees and moved less than 0.2.
bool PoseTooCloseToExistingPose(const std::deque<TooN::SE3<double>>& poses, const TooN::SE3<double>& pose);
}  // namespace Internal

// Outlier reference: transforms of measurements whose device pose was new.
class SpatialBasedTransformMedianFilter {
public:
    void Reset();
    void UpdateTransformHistory(const TooN::SE3<double>& transform, const TooN::SE3<double>& devicePose);
    TooN::SE3<double> GetMedoid() const;

    std::deque<TooN::SE3<double>> transformHistory;  // newest first
    std::deque<TooN::SE3<double>> poseHistory;       // newest first
};

class RollingPoseFilter {
public:
    RollingPoseFilter();

    // Empties the histories; the estimate, window and weights stay.
    void Reset();
    // Recursive weights are padded to two and get a0 = 1, a1 = 0.
    void SetFilterWeights(const std::vector<double>& measurementWeights, const std::vector<double>& recursiveWeights);
    // first: the camera in target coordinates; second: in device-world coordinates.
    void AddCameraToWorldPair(const Pose& first, const Pose& second);
    // estimate * second.
    Pose TransformPoseSecondToFirst(const Pose& second) const;

    TooN::SE3<double> estimate;
    int state = 0;
    int windowLength = 5;
    std::vector<double> measurementWeights;
    std::vector<double> recursiveWeights;
    std::deque<TooN::SE3<double>> inputHistory;   // newest first while filtering
    std::deque<TooN::SE3<double>> outputHistory;  // newest first
    SpatialBasedTransformMedianFilter spatialFilter;

private:
    void filterStep(const TooN::SE3<double>& measured);
};

}  // namespace OE::NFT
