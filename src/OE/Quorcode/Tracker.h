#pragma once
// The code tracker as the detect-and-track framework calls it: state moved
// into each call and returned; Track is empty once the code is lost.

#include <memory>
#include <optional>

#include "src/OE/Common/Pose.h"
#include "src/OE/Common/PrivateData.h"
#include "src/OE/Quorcode/Model.h"

namespace OE {
class FrameData;
}  // namespace OE

namespace OE::Quorcode {

struct InternalState;

struct TrackOutput {
    Pose pose;
    // This frame was not tracked: the pose is carried over from an earlier one.
    bool notTrackedThisFrame = false;
    PrivateData<InternalState> state;
};

// Empty unless the tracker is tracking after one update on the frame.
std::optional<PrivateData<InternalState>> InitTracking(const std::shared_ptr<const Model>& model,
                                                       const FrameData& frame, const Pose& pose);
std::optional<TrackOutput> Track(const FrameData& frame, PrivateData<InternalState> state);

}  // namespace OE::Quorcode
