#pragma once
// The state of one optical-flow provider: the last flow field and its flags.

#include "Src/CoreManager/ContextProviders/OpticalFlowProvider.h"
#include "src/OE/optical_flow/OpticalFlowSystem.h"

namespace BV {

class OpticalFlowProviderImpl {
public:
    OE::OpticalFlow::System::Flow flow;
    bool hasFlow = false;
    bool deviceMotionCompensation = true;
};

}  // namespace BV
