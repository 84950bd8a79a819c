/*
 * Alternates between building the linear system at the current state and stepping the model, while
 * the stored state stays at the lowest cost seen. A closing evaluation judges the last step, which
 * the loop itself never measured.
 */
#include "src/OE/Direct/SolverGaussNewton.h"

namespace OE::Direct {
namespace {

constexpr double NO_COST = 1e300;

}  // namespace

double SolverGaussNewton(ModelSolver& model, const ResidualPtr* residuals, int count, const SolverParams& params,
                         WorkBuffer& buffer) {
    model.RestoreState();
    params.costHistory.clear();
    params.finalCosts.clear();
    params.stopReason = StopReason::RUNNING;
    double best = NO_COST;
    int fails = 0;
    for (int iteration = 1; iteration < params.maxIters; ++iteration) {
        model.ClearLinearSystem();
        double cost = 0.0;
        for (int i = 0; i < count; ++i)
            cost += residuals[i]->UpdateLinearSystem(model, buffer).first;
        params.costHistory.push_back(cost);
        int status = StopReason::RUNNING;
        // Stored before the step below, so the state matches this cost. A NaN cost fails the
        // comparison and counts as a failure.
        if (cost < best) {
            model.StoreState();
            // Relative test: best 10 and cost 9.9995 stop at 1e-4, as 0.001 > 0.0005. The huge
            // first best can't trigger it.
            if (best * params.minCostChange > best - cost)
                status = StopReason::COST_CHANGE;
            fails = 0;
            best = cost;
        } else {
            ++fails;
            if (fails >= params.maxFails)
                status = StopReason::FAILURES;
        }
        const double step = model.SolveAndUpdate(nullptr);
        if (params.minStepCoeff > step)
            status |= StopReason::SMALL_STEP;
        params.stopReason = status;
        if (status != StopReason::RUNNING) {
            // The flags can combine, so FAILURES with SMALL_STEP is 5 and still passes.
            if (status >= StopReason::FAILURES) {
                model.RestoreState();
                if (!params.storeFinalCosts)
                    return best;
            }
            break;
        }
    }
    double cost = 0.0;
    if (params.storeFinalCosts)
        params.finalCosts.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double loss = residuals[i]->ComputeCost(model, buffer).first;
        cost += loss;
        if (params.storeFinalCosts)
            params.finalCosts[static_cast<std::size_t>(i)] = loss;
    }
    params.costHistory.push_back(cost);
    // The last step is kept only if it lowered the cost.
    if (cost < best) {
        model.StoreState();
        return cost;
    }
    model.RestoreState();
    return best;
}

}  // namespace OE::Direct
