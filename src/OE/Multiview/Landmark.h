#pragma once
// A 3D surface point of a map with its normal, the keyframes it was seen in
// (the first is the reference view of its patch), its counters and status.

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <limits>
#include <vector>

#include "src/OE/Image/Keypoint.h"

namespace OE {

class Keyframe;

namespace LandmarkConstants {
constexpr int NOT_IN_MAP = std::numeric_limits<int>::min();
// Status codes; 0 disables the landmark.
constexpr int STATUS_DISABLED = 0;
constexpr int STATUS_TRACKER = 1;
constexpr int STATUS_LOADED = 3;
}  // namespace LandmarkConstants

struct Landmark {
    struct Observation {
        const Keyframe* keyframe = nullptr;  // not owned
        Keypoint keypoint;
    };
    using Observations = std::vector<Observation, Eigen::aligned_allocator<Observation>>;

    Landmark(const Eigen::Vector3d& position, const Eigen::Vector3d& normal);
    Landmark(const Eigen::Vector3d& position, const Eigen::Vector3d& normal, const Keyframe* keyframe,
             const Keypoint& keypoint);

    void AddObservation(const Keyframe* keyframe, const Keypoint& keypoint);
    // Status 0, not enabled, quality 0; observations and counters stay.
    void Disable();

    bool initial = false;
    int numTracked = 0;
    int numInliers = 0;
    Eigen::Vector3d position;
    Eigen::Vector3d normal;
    int index = LandmarkConstants::NOT_IN_MAP;
    int status = LandmarkConstants::STATUS_DISABLED;
    int numAttempts = 0;
    int numFound = 0;
    double quality = 0.0;
    bool enabled = false;
    Observations observations;
};

}  // namespace OE
