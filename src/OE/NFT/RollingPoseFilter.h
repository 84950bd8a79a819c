#pragma once
// Learns the transform between two camera-to-world pose streams from pairs
// of their poses. state: 0 after construction and Reset, 1 once three pairs
// were added, 2 once the history holds minimumPairCount pairs. Copies carry
// the whole history.

#include <vector>

#include "src/OE/Common/Pose.h"

namespace OE::NFT {

class RollingPoseFilter {
public:
    RollingPoseFilter();

    void Reset();
    void SetFilterWeights(const std::vector<double>& inputWeights, const std::vector<double>& outputWeights);
    void AddCameraToWorldPair(const Pose& first, const Pose& second);
    // A pose of the second world carried into the first.
    Pose TransformPoseSecondToFirst(const Pose& second) const;

    int state = 0;
    int minimumPairCount = 5;
    std::vector<double> inputWeights;
    std::vector<double> outputWeights;
    // First-from-second transforms of the pairs, oldest first.
    std::vector<Pose> history;
};

}  // namespace OE::NFT
