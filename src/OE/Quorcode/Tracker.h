#pragma once
// The code tracker as the detect-and-track framework calls it: state moved
// into each call and returned; Track is empty once the code is lost, its
// int 0 in the full tracking state and 1 otherwise.

#include <memory>
#include <optional>

#include "src/OE/NFT/Trackers.h"
#include "src/OE/Quorcode/Model.h"

namespace OE::Quorcode {

struct InternalState;

// Empty unless the tracker is tracking after one update on the frame.
std::optional<PrivateData<InternalState>> InitTracking(const std::shared_ptr<const Model>& model,
                                                       const FrameData& frame, const Pose& pose);
std::optional<NFT::TrackOutput<InternalState>> Track(const FrameData& frame, PrivateData<InternalState> state);

}  // namespace OE::Quorcode
