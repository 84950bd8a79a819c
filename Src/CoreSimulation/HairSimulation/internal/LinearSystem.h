#pragma once
// The per-strand reduced system: its fixed sparse pattern, the factorisation
// analysed once per reset, and the last right-hand side and solution.

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace BV::CoreSimulation::HairSimulation::Detail {

struct LinearSystem {
    Eigen::SparseMatrix<float, Eigen::ColMajor, int> matrix;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<float, Eigen::ColMajor, int>, Eigen::Lower, Eigen::AMDOrdering<int>>
        solver;
    Eigen::VectorXf rhs;
    Eigen::VectorXf solution;
};

}  // namespace BV::CoreSimulation::HairSimulation::Detail
