/*
 * Turns the norms of the last flow into one motion figure and steps skipCounter round a period of
 * 1, 2 or 4 chosen from it.
 */
#include "src/OE/Segmentation/OpticalFlowSkipOracle.h"

#include <algorithm>
#include <opencv2/core.hpp>

namespace OE::Segmentation {

void OpticalFlowSkipOracle::update(const OpticalFlow::System::Flow* flow) {
    if (flow == nullptr || firstUpdate) {
        firstUpdate = false;
        return;
    }
    motion = static_cast<int>(static_cast<float>(cv::norm(flow->flowY, cv::NORM_L2)) +
                              static_cast<float>(cv::norm(flow->flowX, cv::NORM_L2)));
    maxMotion = std::max(maxMotion, motion);
    minMotion = std::min(minMotion, motion);
    // At the starting limits this is 1620, so a motion of 80 gives a period of 4, 150 gives 2 and
    // 300 gives 1.
    const int range = maxMotion + minMotion;
    skipPeriod = motion < range / 16 ? 4 : motion < range / 8 ? 2 : 1;
    skipCounter = (skipCounter + 1) % skipPeriod;
}

}  // namespace OE::Segmentation
