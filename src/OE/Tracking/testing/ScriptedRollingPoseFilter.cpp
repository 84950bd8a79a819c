// The rolling filter's stand-in: its states follow the pair count, and its
// estimate is the first-from-second transform of the latest pair.
#include "src/OE/NFT/RollingPoseFilter.h"

namespace OE::NFT {

RollingPoseFilter::RollingPoseFilter() = default;

void RollingPoseFilter::Reset() {
    history.clear();
    state = 0;
}

void RollingPoseFilter::SetFilterWeights(const std::vector<double>& input, const std::vector<double>& output) {
    inputWeights = input;
    outputWeights = output;
}

void RollingPoseFilter::AddCameraToWorldPair(const Pose& first, const Pose& second) {
    history.push_back(first * second.Inverse());
    const int pairs = static_cast<int>(history.size());
    state = pairs >= minimumPairCount ? 2 : (pairs >= 3 ? 1 : 0);
}

Pose RollingPoseFilter::TransformPoseSecondToFirst(const Pose& second) const {
    return history.empty() ? second : history.back() * second;
}

}  // namespace OE::NFT
