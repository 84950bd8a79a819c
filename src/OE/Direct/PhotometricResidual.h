#pragma once
// A patch's photometric residual: feeds its equations into a model and
// reports its robust (loss, weight). The robustifier acts on the patch's
// whole sum of squares, so one weight scales all of the patch's equations.

#include <utility>

#include "src/OE/Debug/RobustKernel.h"
#include "src/OE/Direct/ModelSolver.h"

namespace OE::Direct {

class PhotometricResidual {
public:
    virtual ~PhotometricResidual() = default;
    virtual std::pair<float, float> ComputeCost(ModelSolver& model, WorkBuffer& buffer) const = 0;
    virtual std::pair<float, float> UpdateLinearSystem(ModelSolver& model, WorkBuffer& buffer) const = 0;
};

// Not owned.
using ResidualPtr = PhotometricResidual*;

}  // namespace OE::Direct
