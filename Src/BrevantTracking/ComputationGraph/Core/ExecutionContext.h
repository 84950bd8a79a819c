#pragma once
// What a kernel may use besides its tensors: the run's generator.

#include "Src/BrevantTracking/Utilities/XorshiftRng.h"

namespace BV::CG {

struct ExecutionContext {
    // Random kernels advance it through a const context.
    mutable Random<XorshiftRng> random;
};

}  // namespace BV::CG
