#pragma once
// A small least-squares problem as a Levenberg-Marquardt driver sees it:
// linearise at parameters (normal matrix and gradient), and evaluate the
// cost at parameters. Evaluating may move the evaluator's own parameters.

#include <Eigen/Core>

namespace OE::PlaneTracking {

template <class Matrix, class Vector, class Scalar>
class SolverEvaluator {
public:
    virtual ~SolverEvaluator() = default;
    // Makes x current and linearises there.
    virtual void update(Vector& x) = 0;
    virtual const Matrix& computeMatrix() = 0;
    virtual const Vector& computeVector() = 0;
    virtual Scalar computeError(Vector& x) = 0;
};

template <class Scalar>
class SolverEvaluatorDense
    : public SolverEvaluator<Eigen::Matrix<Scalar, -1, -1>, Eigen::Matrix<Scalar, -1, 1>, Scalar> {};

struct SolverParameters {
    int maxIterations;
    // Least relative cost decrease for an accepted step to continue.
    float minRelativeDecrease;
    float initialDamping;
};

// Returns the cost of the last accepted parameters, which x holds.
float solveLevenbergMarquardt(const SolverParameters& parameters, SolverEvaluatorDense<float>& evaluator,
                              Eigen::VectorXf& x);

}  // namespace OE::PlaneTracking
