/*
 * Solves the dense normal equations shared by the alignment models and returns the negated
 * solution, ready to be applied as a step.
 */
#include "src/OE/Direct/ModelSolver.h"

#include <Eigen/QR>
#include <cmath>

#include "src/OE/Debug/LogDebugProfile.h"

namespace OE::Direct {

void ModelSolver::SolveLinearSystemContiguous(const double* a, const double* b, double* x, int n) {
    // `a` is read as a full column-major n × n matrix, so callers have to fill both triangles
    // first.
    const Eigen::MatrixXd matrix = Eigen::Map<const Eigen::MatrixXd>(a, n, n);
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(matrix);
    const Eigen::VectorXd solution = qr.solve(Eigen::Map<const Eigen::VectorXd>(b, n));
    for (int i = 0; i < n; ++i) {
        // Checked per component: a non-finite one becomes 0 while the finite ones are still
        // applied.
        if (!std::isfinite(solution[i])) {
            if (Logger::isLevelEnabled(LogLevel::ERROR))
                Logger::log(LogLevel::ERROR, "src/OE/Direct/ModelSolver", "SolveLinearSystemContiguous", __LINE__,
                            "OE::Direct::ModelSolver::SolveLinearSystemContiguous: Non-finite value encountered in "
                            "solution");
            x[i] = 0.0;
        } else {
            x[i] = -solution[i];
        }
    }
}

}  // namespace OE::Direct
