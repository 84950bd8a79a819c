/*
 * Minimises an evaluator's error over x by damped Gauss-Newton steps. A step is solved from the
 * evaluator's matrix and vector, tried on a copy of x, and kept only if the error does not grow,
 * so the returned error belongs to the final x.
 */
#include <Eigen/Cholesky>

#include "src/OE/plane_tracking/SolverEvaluator.h"

namespace OE::PlaneTracking {

float solveLevenbergMarquardt(const SolverParameters& parameters, SolverEvaluatorDense<float>& evaluator,
                              Eigen::VectorXf& x) {
    evaluator.update(x);
    Eigen::MatrixXf a = evaluator.computeMatrix();
    Eigen::VectorXf b = evaluator.computeVector();
    float error = evaluator.computeError(x);
    float lambda = parameters.initialDamping;
    a.diagonal().array() += lambda;
    for (int attempt = 0; attempt < parameters.maxIterations; ++attempt) {
        const Eigen::LDLT<Eigen::MatrixXf> ldlt(a);
        if (ldlt.info() != Eigen::Success)
            break;
        Eigen::VectorXf candidate = x + ldlt.solve(b);
        const float candidateError = evaluator.computeError(candidate);
        // The relative decrease: from an error of 10 to 9 it is 0.1.
        const float rho = 1.0f - candidateError / error;
        if (rho >= parameters.minRelativeDecrease) {
            x = candidate;
            evaluator.update(x);
            a = evaluator.computeMatrix();
            b = evaluator.computeVector();
            lambda *= 0.1f;
            a.diagonal().array() += lambda;
            error = candidateError;
        } else if (rho >= 0.0f) {
            // Better, but by less than the required share: the step is kept and the search ends.
            x = candidate;
            error = candidateError;
            break;
        } else {
            // The cost grew (or is not a number): back to the last
            // linearisation with a thousand times the damping.
            lambda *= 1000.0f;
            // The diagonal still holds the old damping, a thousandth of the new one. Going from
            // 0.01 to 10, adding 9.99 gives exactly the new total.
            a.diagonal().array() += 0.999f * lambda;
        }
    }
    return error;
}

}  // namespace OE::PlaneTracking
