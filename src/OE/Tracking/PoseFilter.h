#pragma once
// Fuses a model's tracked pose with the device's own camera motion (the
// external world tracker's pose, else the attitude). A rolling filter learns
// the transform between the model's frame and the device's world from pairs
// of camera poses; once settled the answer is the device pose carried
// through it, and it goes on predicting after tracking is lost. A change of
// source or of mirroring starts the learning again.

#include <optional>
#include <tuple>
#include <vector>

#include "src/OE/Common/Pose.h"
#include "src/OE/NFT/RollingPoseFilter.h"
#include "src/OE/Common/PrivateData.h"

namespace OE {
class FrameData;
}

namespace OE::Tracking::PoseFilter {

struct Parameters {
    bool enabled = false;
    int minimumPairs = 5;
    std::vector<double> inputWeights;
    std::vector<double> outputWeights;
};

namespace Source {
constexpr int NONE = 0;
constexpr int ATTITUDE = 1;
constexpr int VENDOR_SLAM = 2;
}  // namespace Source

struct InternalState {
    bool enabled = false;
    bool lastMirrored = false;
    int lastSource = Source::NONE;
    NFT::RollingPoseFilter filter;
};

PrivateData<InternalState> Init(const Parameters& parameters);

// The source of this frame's device pose and that pose (camera to world).
std::tuple<int, Pose> DevicePose(const FrameData& frame);

// tracked: the model's pose in the camera frame, empty when not tracked.
std::tuple<std::optional<Pose>, PrivateData<InternalState>> Filter(const FrameData& frame,
                                                                   const std::optional<Pose>& tracked,
                                                                   PrivateData<InternalState> state);

}  // namespace OE::Tracking::PoseFilter
