#pragma once
// Robust Gauss-Newton iterations of one pyramid level over a list of patch
// residuals: per-patch weights (iteratively reweighted least squares), the
// best state kept, and stops on small cost change, small step, repeated
// failures or the iteration bound.

#include <vector>

#include "src/OE/Direct/PhotometricResidual.h"

namespace OE::Direct {

namespace StopReason {
constexpr int RUNNING = 0;
constexpr int COST_CHANGE = 1;
constexpr int SMALL_STEP = 2;
constexpr int FAILURES = 4;
}  // namespace StopReason

struct SolverParams {
    double minCostChange = 1e-4;
    double minStepCoeff = 1e-4;
    int maxFails = 2;
    int maxIters = 50;
    // Written by the solver.
    mutable int stopReason = StopReason::RUNNING;
    mutable std::vector<double> costHistory;
    bool storeFinalCosts = false;
    // With storeFinalCosts: each residual's loss of the final evaluation, in
    // slot order (the slots themselves keep their pointers).
    mutable std::vector<double> finalCosts;
};

// Returns the best total loss; the model's current and stored states then
// both hold it. The owner stores the starting state before the call.
double SolverGaussNewton(ModelSolver& model, const ResidualPtr* residuals, int count, const SolverParams& params,
                         WorkBuffer& buffer);

}  // namespace OE::Direct
