#pragma once
// Decides from the size of the last flow whether a frame computes a new
// optical flow (skipCounter 0) or reuses the previous one: every frame when
// the motion is large, every 2nd or 4th when it is small against the widest
// range of motions seen.

#include "src/OE/optical_flow/OpticalFlowSystem.h"

namespace OE::Segmentation {

struct OpticalFlowSkipOracle {
    int maxMotion = 1600;
    int minMotion = 20;
    int motion = 0;
    int skipCounter = 0;
    bool firstUpdate = true;
    int skipPeriod = 1;

    // The flow of the previous computation, null before the first.
    void update(const OpticalFlow::System::Flow* flow);
};

}  // namespace OE::Segmentation
