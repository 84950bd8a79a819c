#pragma once
// The state of one optical-flow provider: the last flow field and its flags.

#include "Src/CoreManager/ContextProviders/OpticalFlowProvider.h"

namespace BV {

class OpticalFlowProviderImpl {
public:
    FlowField flow;
    bool hasFlow = false;
    bool deviceMotionCompensation = true;
};

}  // namespace BV
