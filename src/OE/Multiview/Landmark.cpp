/*
 * Creates landmarks, appends the views they were seen in and switches them off; views are appended
 * in call order, so the observation passed to the constructor stays at the front.
 */
#include "src/OE/Multiview/Landmark.h"

namespace OE {

Landmark::Landmark(const Eigen::Vector3d& p, const Eigen::Vector3d& n) : position(p), normal(n) {}

Landmark::Landmark(const Eigen::Vector3d& p, const Eigen::Vector3d& n, const Keyframe* keyframe,
                   const Keypoint& keypoint)
    : position(p), normal(n) {
    AddObservation(keyframe, keypoint);
}

void Landmark::AddObservation(const Keyframe* keyframe, const Keypoint& keypoint) {
    observations.push_back(Observation{keyframe, keypoint});
}

void Landmark::Disable() {
    status = LandmarkConstants::STATUS_DISABLED;
    enabled = false;
    quality = 0.0;
}

}  // namespace OE
