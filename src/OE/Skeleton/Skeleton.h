#pragma once
// Joints of the body keypoint models by a fixed enumeration, and the
// per-person record that callers fill from the body keypoint system.

#include <string>
#include <unordered_map>

#include "src/OE/Skeleton/PoseTypes.h"

namespace OE::Skeleton {

enum Joint : int {
    Nose = 0,
    Neck = 1,
    RightShoulder = 2,
    RightElbow = 3,
    RightWrist = 4,
    LeftShoulder = 5,
    LeftElbow = 6,
    LeftWrist = 7,
    RightHip = 8,
    RightKnee = 9,
    RightAnkle = 10,
    LeftHip = 11,
    LeftKnee = 12,
    LeftAnkle = 13,
    LeftEye = 14,
    RightEye = 15,
    LeftEar = 16,
    RightEar = 17,
};

// "nose", "neck", "right_shoulder", ...; throws std::out_of_range
// ("unordered_map::at: key not found") outside the enumeration.
const std::string& jointName(Joint joint);

// The joints that were set, each with its landmark.
class Skeleton {
public:
    Skeleton() { joints_.max_load_factor(1.0f); }
    bool hasJoint(Joint joint) const { return joints_.count(joint) != 0; }
    // Three zeros for a joint that was not set.
    Landmark getJoint(Joint joint) const {
        const auto found = joints_.find(joint);
        return found == joints_.end() ? Landmark{} : found->second;
    }
    void setJoint(Joint joint, const Landmark& landmark) { joints_[joint] = landmark; }
    const std::unordered_map<Joint, Landmark>& getJoints() const { return joints_; }

private:
    std::unordered_map<Joint, Landmark> joints_;
};

}  // namespace OE::Skeleton
